#pragma once

#include <string>

namespace quorvale {

// Why the window cannot open, said once on standard error: the display the environment
// names, the file descriptors left free, the video driver that would show nothing.

// Whether the environment variable is set and not empty.
bool environment_set(const char* name);

// Free file descriptors below the limit, counted up to the few the window and the sound
// need; called at start-up, before SDL opens any.
int free_descriptors();

// ", with only N file descriptors free (the limit is L)" when fewer than those few were
// free, else empty: that, not the display, is the likely cause when no window can be made.
std::string scarce_descriptors_note(int free);

// Why no display could be used: the variables that name one, as they are set.
std::string no_display_reason(int free_descriptors_at_start);

// Why the video driver the user named with SDL_VIDEODRIVER could not start, in words: for
// x11 and wayland the display each would use, for a name SDL does not know the ones it
// does, else SDL's own error.
std::string named_driver_failure(const std::string& sdl_error, int free_descriptors_at_start);

// Writes "quorvale: cannot open a window: <reason>"; returns the exit status, 1.
int refuse_to_start(const std::string& reason);

// SDL falls back to its offscreen or dummy video driver when no display can be reached;
// a window there is invisible. True for such a driver (or none) unless the user asked for
// it with SDL_VIDEODRIVER. SDL's video must be initialised.
bool video_driver_shows_nothing();

}  // namespace quorvale
