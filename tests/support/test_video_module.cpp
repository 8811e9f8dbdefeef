// Modules that look like the video module to the loader and are not one it may take: one of
// another interface, one built for another version of the program, one without the entry.

#include "host/desktop/video_module.hpp"

#ifndef QUORVALE_TEST_VIDEO_MODULE_NO_ENTRY
namespace {

constexpr quorvale::VideoModuleEntry entry{
    quorvale::video_module_interface_version + QUORVALE_TEST_VIDEO_MODULE_INTERFACE_AFTER,
    QUORVALE_TEST_VIDEO_MODULE_VERSION,
    nullptr,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const quorvale::VideoModuleEntry* quorvale_video_module() {
    return &entry;
}
#else
extern "C" __attribute__((visibility("default"))) int quorvale_something_else() {
    return 1;
}
#endif
