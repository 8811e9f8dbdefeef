#pragma once

#include <SDL2/SDL.h>

#include <atomic>
#include <optional>
#include <string>

#include "host/sdl/program_host.hpp"
#include "host/sdl/speaker_output.hpp"

namespace quorvale {

// No window is kept larger than this a side (a screen's largest size): SDL's window
// picture for a software renderer cannot be made much beyond it, and nothing beyond any
// screen can be seen. A window manager keeps to it; without one, a window made larger by
// another program is put back to it.
inline constexpr int largest_window_side = 8192;

struct EventLoopEnd {
    // False when the program did not end after a quit was asked of it.
    bool program_ended = true;
    // Why the window could not be kept, if it could not.
    std::optional<std::string> failure_line;
};

// The window thread: SDL's events (keys, the window's changes, the audio device's removal,
// X's notices) and a picture presented at every display frame, paced by host/desktop's
// PresentationPacer, until `finished` holds. Starts in full screen when asked to.
EventLoopEnd run_event_loop(SDL_Window* window, SDL_Renderer* renderer, SdlHost& host, SpeakerOutput& speaker,
                            bool fullscreen, bool reduced_motion, const std::atomic<bool>& finished);

}  // namespace quorvale
