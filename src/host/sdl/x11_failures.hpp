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

// Installs the handlers. Called before SDL_Init: a connection can be lost while SDL starts
// or makes the window, and SDL's x11 driver keeps the error handler it finds and passes
// every error on to it (and puts it back at SDL_Quit). Without the x11 driver they are
// never called.
void watch_x11_connection();

// Watches the X window of `window` for its destruction. Called on the window thread once
// the window and its renderer exist (SDL may replace the X window while it makes the
// renderer).
void watch_x11_failures(SDL_Window* window);

// Window thread: passes an SDL_SYSWMEVENT on; a DestroyNotify for the watched window marks
// it destroyed.
void note_window_system_event(const SDL_SysWMmsg* message);

// The watched window was destroyed by another client.
bool x11_window_destroyed();

// The first request the server refused, as a line for standard error, if any.
std::optional<std::string> x11_failure_line();

}  // namespace quorvale
