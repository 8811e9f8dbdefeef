#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/desktop/video_encoder.hpp"

namespace quorvale {

// The video encoder and the FFmpeg libraries it needs live in a module of their own,
// quorvale-video.so, which the desktop program loads only when it records a video: a start
// without a recording maps none of FFmpeg's hundred libraries, and a program whose module
// cannot be loaded (missing, no memory) runs on without video recording.
//
// The module and the program meet in one function, `quorvale_video_module`, which gives the
// module's entry. Its first field is the interface version in every version of it; a module
// of another interface, or built for another version of the program, is refused (the
// encoder's C++ interface crosses the boundary, so both must come from the same build).

// Changes with VideoModuleEntry, VideoEncoder, VideoFormat or VideoContainer.
inline constexpr std::uint32_t video_module_interface_version = 1;

struct VideoModuleEntry {
    std::uint32_t interface_version;  // video_module_interface_version
    const char* program_version;      // the version of the program it was built with
    VideoEncoderOpener open_encoder;
};

inline constexpr const char* video_module_file_name = "quorvale-video.so";
inline constexpr const char* video_module_entry_symbol = "quorvale_video_module";
using VideoModuleEntryFunction = const VideoModuleEntry* (*)();

// Where the program looks for its module, in order, given the folder the running program is
// in: where the install puts it (PREFIX/lib/quorvale beside PREFIX/bin), then the program's
// own folder (the build tree). Never the current folder or the environment.
std::vector<std::string> video_module_candidates(const std::string& program_folder);

// The folder of the running program (/proc/self/exe), or empty with the reason in `error`.
std::string running_program_folder(std::string& error);

// The module's encoder: loaded once for the process's lifetime, at the first call that
// succeeds. On failure nothing, with the reason in one line in `error` (a failure is tried
// again at the next call: the memory may be there then).
VideoEncoderOpener load_video_module(std::string& error);

// The module at `path`, checked as above; for the program's own use and for tests.
VideoEncoderOpener load_video_module_from(const std::string& path, std::string& error);

}  // namespace quorvale
