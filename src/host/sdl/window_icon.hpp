#pragma once

struct SDL_Window;

namespace quorvale {

// Gives the window the application's icon: the same picture as the installed icon theme's,
// drawn at build time from the program's own orbit and embedded in the program.
void set_window_icon(SDL_Window* window);

// Makes sure the window carries its (ASCII) title, also where SDL could not set it.
void ensure_window_title(SDL_Window* window, const char* title);

}  // namespace quorvale
