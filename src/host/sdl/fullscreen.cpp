#include "host/sdl/fullscreen.hpp"

#if QUORVALE_X11
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace quorvale {

namespace {

// Whether an EWMH window manager runs on the window's X display: it names its check window
// on the root window. Only the root window is asked, which cannot raise an X error.
bool x11_without_window_manager([[maybe_unused]] SDL_Window* window) {
#if QUORVALE_X11
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    Display* display = info.info.x11.display;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) {
        return true;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &count, &remaining, &data);
    const bool named = status == Success && type == XA_WINDOW && format == 32 && count == 1;
    if (data != nullptr) {
        XFree(data);
    }
    return !named;
#else
    return false;
#endif
}

}  // namespace

FullscreenSwitch::FullscreenSwitch(SDL_Window* window)
    : window_(window), by_resizing_(x11_without_window_manager(window)) {}

bool FullscreenSwitch::active() const {
    if (by_resizing_) {
        return resized_active_;
    }
    return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
}

void FullscreenSwitch::toggle() {
    if (!by_resizing_) {
        SDL_SetWindowFullscreen(window_, active() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    if (resized_active_) {
        SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
        SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
        resized_active_ = false;
        return;
    }
    SDL_Rect bounds{};
    const int display = SDL_GetWindowDisplayIndex(window_);
    if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0) {
        return;
    }
    SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
    SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
    SDL_SetWindowPosition(window_, bounds.x, bounds.y);
    SDL_SetWindowSize(window_, bounds.w, bounds.h);
    SDL_RaiseWindow(window_);
    resized_active_ = true;
}

}  // namespace quorvale
