// The video module, quorvale-video.so: FFmpeg's video encoder behind the one entry the
// desktop program looks up when it records a video.

#include "host/desktop/video_module.hpp"

#ifndef QUORVALE_VIDEO_MODULE_PROGRAM_VERSION
#error "QUORVALE_VIDEO_MODULE_PROGRAM_VERSION names the version the module and the program are built with"
#endif

namespace {

std::unique_ptr<quorvale::VideoEncoder> open_encoder(int descriptor, quorvale::VideoContainer container,
                                                     const quorvale::VideoFormat& format, std::string& error) {
    return quorvale::VideoEncoder::open(descriptor, container, format, error);
}

constexpr quorvale::VideoModuleEntry entry{
    quorvale::video_module_interface_version,
    QUORVALE_VIDEO_MODULE_PROGRAM_VERSION,
    &open_encoder,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const quorvale::VideoModuleEntry* quorvale_video_module() {
    return &entry;
}
