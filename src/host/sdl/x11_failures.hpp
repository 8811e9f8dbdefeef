#pragma once

#include <SDL2/SDL.h>

#include <optional>
#include <string>

namespace quorvale {

// What can happen to the window from outside when SDL draws it through X11: the X server
// goes away, another client destroys the window, or the server refuses a request. Xlib's
// own handlers would print its raw text and end the process with status 1 at once; these
// put each case in the program's words instead.
//
// - The connection lost: one line on standard error, the sound closed, and the process ends
//   there with status 1 (Xlib cannot go on with a broken connection, so this cannot wait
//   for the program thread).
// - The window destroyed: a close, the program asked to quit; errors about the dead window
//   that follow (SDL does not know it is gone) are expected and dropped.
// - Any other refused request: the program is asked to quit, and failure_line() tells why.
//
// Nothing happens for other video drivers.

// Installs the handlers for the connection of `window`, whose X window is watched. Called
// on the window thread once the window and its renderer exist (SDL may replace the X window
// while it makes the renderer).
void watch_x11_failures(SDL_Window* window);

// Window thread: passes an SDL_SYSWMEVENT on; a DestroyNotify for the watched window marks
// it destroyed.
void note_window_system_event(const SDL_SysWMmsg* message);

// Window thread, after the window is gone and before SDL_Quit, which puts Xlib's own
// handler back: takes in the server's answers to everything sent so far, so that errors
// about a window destroyed from outside reach the handler here.
void settle_x11_requests();

// The watched window was destroyed by another client.
bool x11_window_destroyed();

// The first request the server refused, as a line for standard error, if any.
std::optional<std::string> x11_failure_line();

}  // namespace quorvale
