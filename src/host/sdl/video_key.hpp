#pragma once

#include <SDL2/SDL.h>

#include <string>

#include "host/sdl/speaker_output.hpp"

namespace quorvale {

// The key that records a video while the program runs (F10, with any modifier): the first
// press starts a recording of the picture and the speaker into the user's videos folder
// (XDG_VIDEOS_DIR in user-dirs.dirs, the home folder without one), named by the time, as
// .mp4; the next ends it. One line on standard error says where it starts and when it
// ends; the window's title says "recording" meanwhile. Window thread.
class VideoKey {
public:
    VideoKey(SDL_Window* window, SpeakerOutput& speaker) : window_(window), speaker_(speaker) {}
    VideoKey(const VideoKey&) = delete;
    VideoKey& operator=(const VideoKey&) = delete;

    void press();
    // The program is ending: a recording under way ends here (its last tones in it).
    void end();

private:
    void start();
    void stop();

    SDL_Window* window_;
    SpeakerOutput& speaker_;
    std::string path_;
};

// The window's title while no recording is under way, and while one is.
inline constexpr const char* window_title = "quorvale";
inline constexpr const char* recording_window_title = "quorvale (recording)";

}  // namespace quorvale
