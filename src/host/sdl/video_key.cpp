/*
 * Runs the video key's recording from claiming a file name to the closing line on standard error.
 * Starting goes through the encoder module, the folder, a free name, the target and the sink, and
 * each step that fails says why and leaves the program running. The speaker output then owns the
 * sink, and its live_recording() alone decides whether a press starts or stops.
 */
#include "host/sdl/video_key.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "host/desktop/pictures_folder.hpp"
#include "host/desktop/recording_target.hpp"
#include "host/desktop/video_module.hpp"
#include "host/desktop/video_recording.hpp"
#include "host/sdl/window_icon.hpp"
#include "platform/standard_error.hpp"

namespace quorvale {

namespace {

void say(const std::string& line) {
    write_standard_error_line("quorvale: " + line);
}

// SDL's call comes first and the direct one second, so the title set directly is the one that
// stands.
void set_title(SDL_Window* window, const char* title) {
    SDL_SetWindowTitle(window, title);
    ensure_window_title(window, title);
}

}  // namespace

void VideoKey::press() {
    if (speaker_.live_recording()) {
        stop();
    } else {
        start();
    }
}

// Without a recording this does nothing, so it can be called at every exit.
void VideoKey::end() {
    if (speaker_.live_recording()) {
        stop();
    }
}

void VideoKey::start() {
    // The video module is loaded at the first recording; without it the program runs on.
    std::string error;
    const VideoEncoderOpener open_encoder = load_video_module(error);
    if (open_encoder == nullptr) {
        say("video recording is not available: " + printable_text(error));
        return;
    }
    const std::optional<std::filesystem::path> folder = videos_folder(process_environment());
    if (!folder) {
        say("cannot record a video: there is no videos folder and no home folder");
        return;
    }
    const std::optional<std::filesystem::path> path = claim_free_file_name(
        *folder, local_time_for_file_name(), video_container_extension(VideoContainer::mp4), error);
    if (!path) {
        say("cannot record a video in " + printable_text(folder->string()) + ": " + error);
        return;
    }
    // The empty file made there holds the name: the recording's file is renamed over it when
    // the recording begins, and it goes again when the recording cannot begin.
    struct stat claimed {};
    // The device and inode numbers identify the claimed file later, even if another file has taken
    // its path.
    const bool known = ::lstat(path->c_str(), &claimed) == 0;
    // Removes the claimed name only while it is still the same file and still empty. A file put
    // there by something else, or one that already holds data, stays. If the first lstat failed,
    // nothing is removed.
    const auto give_back_name = [&] {
        struct stat now {};
        if (known && ::lstat(path->c_str(), &now) == 0 && now.st_dev == claimed.st_dev &&
            now.st_ino == claimed.st_ino && now.st_size == 0) {
            ::unlink(path->c_str());
        }
    };
    std::optional<RecordingTarget> target = RecordingTarget::open(path->string(), error);
    if (!target) {
        give_back_name();
        say("cannot record a video to " + printable_text(path->string()) + ": " + error);
        return;
    }
    // The target moves into the sink here, and the sink into the speaker output below, so neither
    // may be used afterwards.
    auto sink =
        std::make_unique<VideoRecordingSink>(std::move(*target), VideoContainer::mp4, path->string(), open_encoder);
    if (!speaker_.start_live_recording(std::move(sink), error)) {
        give_back_name();
        say("cannot record a video to " + printable_text(path->string()) + ": " + error);
        return;
    }
    // Set only once the recording has begun, since stop() names the file from it.
    path_ = path->string();
    say("recording a video to " + printable_text(path_) + " (F10 ends it)");
    set_title(window_, recording_window_title);
}

void VideoKey::stop() {
    // The recording is closed before its end is announced, and the call returns its length: 12.34
    // seconds is shown as "12.3 s".
    const double seconds = speaker_.stop_live_recording();
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.1f s", seconds);
    say("the video recording " + printable_text(path_) + " ended (" + duration + ")");
    set_title(window_, window_title);
    path_.clear();
}

}  // namespace quorvale
