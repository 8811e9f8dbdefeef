#pragma once

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <optional>

namespace quorvale {

// F11, Alt+Enter and --fullscreen. Under a window manager the window goes fullscreen on
// its display the usual way; whether it is fullscreen is read from the window's real state
// (_NET_WM_STATE), so a change the window manager makes (wmctrl, its own keys) is followed
// and the next toggle goes the other way. An X server with no window manager has nobody to
// carry that out: the window would stay as it was while SDL took it for the size of the
// screen, and the picture, laid out for the screen, would show a magnified corner. There
// the window is moved and resized to cover the monitor it is on itself (the monitors as the X
// server has them now, through RandR, for SDL's record of them may lag a change), and put
// back where it was; when the screen or a monitor changes (xrandr), larger or smaller, a
// fullscreen window is fitted to its monitor again.
class FullscreenSwitch {
public:
    explicit FullscreenSwitch(SDL_Window* window);
    void toggle();
    bool active() const;
    // Window thread: an X event SDL passed on. True when the screen or a monitor changed, or
    // the window moved or changed size.
    bool handle_window_system_event(const SDL_SysWMmsg* message);

private:
    std::optional<SDL_Rect> display_bounds() const;

    SDL_Window* window_;
    bool by_resizing_ = false;
    bool resized_active_ = false;
    SDL_Rect windowed_{};
    // RandR's first event number on the window's display (-1 without RandR).
    int randr_event_base_ = -1;
};

// The root window's size on X11 (the screen as it is now, also right after xrandr changed
// it, when SDL's own idea of the display may lag), else nothing.
std::optional<SDL_Rect> x11_screen_rectangle(SDL_Window* window);

// Where the window really is on X11, in root coordinates, as the X server has it (SDL's
// record of the position may lag a move made by another program), else nothing.
std::optional<SDL_Rect> x11_window_rectangle(SDL_Window* window);

}  // namespace quorvale
