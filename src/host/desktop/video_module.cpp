/*
 * Finds the module that holds the video encoder, loads it, and hands out its encoder opener.
 * load_video_module() works out the running program's folder, derives the candidate paths from it,
 * and passes the first one present to load_video_module_from(), which accepts it only if its entry
 * matches this program's interface and version. The accepted opener is kept in a static under a
 * mutex, so later calls skip the search. Failures leave a reason in `error` and cache nothing.
 */
#include "host/desktop/video_module.hpp"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>

namespace quorvale {

namespace {

// The install's module folder relative to its programs' folder, set by the build from the
// install layout (for example "../lib/quorvale").
#ifndef QUORVALE_VIDEO_MODULE_DIR_FROM_PROGRAMS
#define QUORVALE_VIDEO_MODULE_DIR_FROM_PROGRAMS "../lib/quorvale"
#endif
#ifndef QUORVALE_VIDEO_MODULE_PROGRAM_VERSION
#error "QUORVALE_VIDEO_MODULE_PROGRAM_VERSION names the version the module and the program are built with"
#endif

// An empty folder adds no slash, so the bare name comes back; a folder already ending in one, such
// as "/", does not get a second.
std::string joined(const std::string& folder, std::string_view name) {
    if (folder.empty() || folder.back() == '/') {
        return folder + std::string(name);
    }
    return folder + "/" + std::string(name);
}

// dlerror() clears the message as it returns it, so it is called once and its text copied at once.
std::string last_dl_error(const char* fallback) {
    const char* error = dlerror();
    return error != nullptr ? std::string(error) : std::string(fallback);
}

}  // namespace

// For "/usr/bin" and the default module folder, the first is
// "/usr/bin/../lib/quorvale/quorvale-video.so" and the second "/usr/bin/quorvale-video.so".
// load_video_module() names both by index in its error, so keep two entries here.
std::vector<std::string> video_module_candidates(const std::string& program_folder) {
    return {joined(joined(program_folder, QUORVALE_VIDEO_MODULE_DIR_FROM_PROGRAMS), video_module_file_name),
            joined(program_folder, video_module_file_name)};
}

std::string running_program_folder(std::string& error) {
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    // readlink() cuts a long path short without an error and adds no terminator, so a result that
    // fills the buffer may be incomplete and is refused.
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) {
        error = length < 0 ? std::string("cannot read /proc/self/exe: ") + std::strerror(errno)
                           : std::string("the program's own path is too long");
        return {};
    }
    path.resize(static_cast<std::size_t>(length));
    // A program replaced while it runs (a package upgrade) is named so; its folder holds the
    // new module, which the version check then refuses.
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted)) {
        path.resize(path.size() - deleted.size());
    }
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        error = "the program's own path " + path + " names no folder";
        return {};
    }
    // A program directly under the root needs "/" spelled out: the text before its slash is empty,
    // which callers take as failure.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

VideoEncoderOpener load_video_module_from(const std::string& path, std::string& error) {
    dlerror();
    // RTLD_LOCAL: FFmpeg's symbols stay the module's. The module stays loaded once accepted:
    // FFmpeg's libraries are never unloaded.
    void* const handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        error = "cannot load its module: " + last_dl_error(path.c_str());
        return nullptr;
    }
    dlerror();
    void* const symbol = dlsym(handle, video_module_entry_symbol);
    if (symbol == nullptr) {
        error = path + " is not quorvale's video module (it has no " + video_module_entry_symbol + ")";
        dlclose(handle);
        return nullptr;
    }
    const auto entry_function = reinterpret_cast<VideoModuleEntryFunction>(symbol);
    const VideoModuleEntry* const entry = entry_function();
    // The version is compared before any other field is read, as only the first field has the same
    // place in every interface.
    if (entry == nullptr || entry->interface_version != video_module_interface_version) {
        error = "its module " + path + " is stale (interface " +
                (entry == nullptr ? std::string("none") : std::to_string(entry->interface_version)) +
                ", this program needs " + std::to_string(video_module_interface_version) + ")";
        dlclose(handle);
        return nullptr;
    }
    const std::string_view version = QUORVALE_VIDEO_MODULE_PROGRAM_VERSION;
    if (entry->program_version == nullptr || version != entry->program_version || entry->open_encoder == nullptr) {
        // The message copies the module's version text, so it must be built before dlclose() can
        // unmap that text.
        error = "its module " + path + " is stale (built for version " +
                (entry->program_version == nullptr ? std::string("none") : std::string(entry->program_version)) +
                ", this program is " + std::string(version) + ")";
        dlclose(handle);
        return nullptr;
    }
    return entry->open_encoder;
}

VideoEncoderOpener load_video_module(std::string& error) {
    static std::mutex loading;
    static VideoEncoderOpener loaded = nullptr;
    // Held through the whole load: callers arriving together wait, then get the same opener.
    const std::lock_guard lock(loading);
    if (loaded != nullptr) {
        return loaded;
    }
    const std::string folder = running_program_folder(error);
    if (folder.empty()) {
        return nullptr;
    }
    const std::vector<std::string> candidates = video_module_candidates(folder);
    for (const std::string& candidate : candidates) {
        struct stat status;
        // Only an absent file moves the search on. One that is present but fails to load ends it,
        // so its own reason is reported rather than "not installed".
        if (stat(candidate.c_str(), &status) != 0 && errno == ENOENT) {
            continue;
        }
        loaded = load_video_module_from(candidate, error);
        return loaded;
    }
    error = std::string("its module ") + video_module_file_name + " is not installed (looked for " + candidates[0] +
            " and " + candidates[1] + ")";
    return nullptr;
}

}  // namespace quorvale
