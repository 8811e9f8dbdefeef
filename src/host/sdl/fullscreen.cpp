#include "host/sdl/fullscreen.hpp"

#include <algorithm>
#include <vector>

#if QUORVALE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#endif

namespace quorvale {

namespace {

#if QUORVALE_X11
struct X11Window {
    Display* display = nullptr;
    Window window = 0;
};

std::optional<X11Window> x11_window_of(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return std::nullopt;
    }
    return X11Window{info.info.x11.display, info.info.x11.window};
}
#endif

// Whether an EWMH window manager runs on the window's X display: it names its check window
// on the root window. Only the root window is asked, which cannot raise an X error.
bool x11_without_window_manager([[maybe_unused]] SDL_Window* window) {
#if QUORVALE_X11
    const auto x11 = x11_window_of(window);
    if (!x11) {
        return false;
    }
    Display* display = x11->display;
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

// The window manager's own record of whether the window is fullscreen (_NET_WM_STATE holds
// _NET_WM_STATE_FULLSCREEN), when it can be read.
std::optional<bool> x11_fullscreen_state([[maybe_unused]] SDL_Window* window) {
#if QUORVALE_X11
    const auto x11 = x11_window_of(window);
    if (!x11) {
        return std::nullopt;
    }
    const Atom state = XInternAtom(x11->display, "_NET_WM_STATE", True);
    const Atom fullscreen = XInternAtom(x11->display, "_NET_WM_STATE_FULLSCREEN", True);
    if (state == None || fullscreen == None) {
        return false;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(x11->display, x11->window, state, 0, 64, False, XA_ATOM, &type, &format,
                                          &count, &remaining, &data);
    bool found = false;
    if (status == Success && type == XA_ATOM && format == 32 && data != nullptr) {
        const auto* atoms = reinterpret_cast<const unsigned long*>(data);
        found = std::find(atoms, atoms + count, fullscreen) != atoms + count;
    }
    if (data != nullptr) {
        XFree(data);
    }
    if (status != Success) {
        return std::nullopt;
    }
    return found;
#else
    return std::nullopt;
#endif
}

// Asks for the root window's changes of size and for RandR's changes of the monitors (a
// monitor's mode is often set after the screen's size), beside whatever SDL asked of them.
// Returns RandR's first event number, or -1 without RandR.
int watch_screen_size([[maybe_unused]] SDL_Window* window) {
#if QUORVALE_X11
    const auto x11 = x11_window_of(window);
    if (!x11) {
        return -1;
    }
    const Window root = DefaultRootWindow(x11->display);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(x11->display, root, &attributes) != 0) {
        XSelectInput(x11->display, root, attributes.your_event_mask | StructureNotifyMask);
    }
    int event_base = -1;
    int error_base = 0;
    if (XRRQueryExtension(x11->display, &event_base, &error_base) == 0) {
        XFlush(x11->display);
        return -1;
    }
    // RandR's selection is one per client and window: SDL's own (the outputs' changes) is
    // kept in it.
    XRRSelectInput(x11->display, root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    XFlush(x11->display);
    return event_base;
#else
    return -1;
#endif
}

// The monitors as the X server has them now (RandR 1.5), in root coordinates; empty when it
// cannot tell.
std::vector<SDL_Rect> x11_monitors([[maybe_unused]] SDL_Window* window) {
    std::vector<SDL_Rect> monitors;
#if QUORVALE_X11
    const auto x11 = x11_window_of(window);
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (!x11 || XRRQueryExtension(x11->display, &event_base, &error_base) == 0 ||
        XRRQueryVersion(x11->display, &major, &minor) == 0 || major < 1 || (major == 1 && minor < 5)) {
        return monitors;
    }
    int count = 0;
    XRRMonitorInfo* found = XRRGetMonitors(x11->display, DefaultRootWindow(x11->display), True, &count);
    for (int index = 0; found != nullptr && index < count; ++index) {
        if (found[index].width > 0 && found[index].height > 0) {
            monitors.push_back(SDL_Rect{found[index].x, found[index].y, found[index].width, found[index].height});
        }
    }
    if (found != nullptr) {
        XRRFreeMonitors(found);
    }
#endif
    return monitors;
}

// The monitor that holds most of `placed` (the first, when it lies on none).
SDL_Rect monitor_holding(const std::vector<SDL_Rect>& monitors, const SDL_Rect& placed) {
    const SDL_Rect* best = &monitors.front();
    long long best_area = -1;
    for (const SDL_Rect& monitor : monitors) {
        SDL_Rect shared{};
        const long long area =
            SDL_IntersectRect(&monitor, &placed, &shared) == SDL_TRUE ? static_cast<long long>(shared.w) * shared.h : 0;
        if (area > best_area) {
            best = &monitor;
            best_area = area;
        }
    }
    return *best;
}

}  // namespace

std::optional<SDL_Rect> x11_screen_rectangle([[maybe_unused]] SDL_Window* window) {
#if QUORVALE_X11
    const auto x11 = x11_window_of(window);
    if (!x11) {
        return std::nullopt;
    }
    Window root_of_root = 0;
    int x = 0;
    int y = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    if (XGetGeometry(x11->display, DefaultRootWindow(x11->display), &root_of_root, &x, &y, &width, &height, &border,
                     &depth) == 0 ||
        width == 0 || height == 0) {
        return std::nullopt;
    }
    return SDL_Rect{0, 0, static_cast<int>(width), static_cast<int>(height)};
#else
    return std::nullopt;
#endif
}

// Where the window really is, in root coordinates, as the X server has it (SDL's record of
// the position may lag a move made by another program).
std::optional<SDL_Rect> x11_window_rectangle([[maybe_unused]] SDL_Window* window) {
#if QUORVALE_X11
    const auto x11 = x11_window_of(window);
    if (!x11) {
        return std::nullopt;
    }
    XWindowAttributes attributes{};
    Window child = 0;
    int x = 0;
    int y = 0;
    if (XGetWindowAttributes(x11->display, x11->window, &attributes) == 0 ||
        XTranslateCoordinates(x11->display, x11->window, DefaultRootWindow(x11->display), 0, 0, &x, &y, &child) == 0) {
        return std::nullopt;
    }
    return SDL_Rect{x, y, attributes.width, attributes.height};
#else
    return std::nullopt;
#endif
}

FullscreenSwitch::FullscreenSwitch(SDL_Window* window)
    : window_(window), by_resizing_(x11_without_window_manager(window)) {
    randr_event_base_ = watch_screen_size(window);
}

bool FullscreenSwitch::active() const {
    if (by_resizing_) {
        return resized_active_;
    }
    if (const auto real = x11_fullscreen_state(window_)) {
        return *real;
    }
    return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
}

// The monitor the window is on, as the X server has it now; else the window's display as
// SDL knows it, cut to the screen as it really is now.
std::optional<SDL_Rect> FullscreenSwitch::display_bounds() const {
    if (const std::vector<SDL_Rect> monitors = x11_monitors(window_); !monitors.empty()) {
        SDL_Rect placed{};
        if (const auto real = x11_window_rectangle(window_)) {
            placed = *real;
        } else {
            SDL_GetWindowPosition(window_, &placed.x, &placed.y);
            SDL_GetWindowSize(window_, &placed.w, &placed.h);
        }
        return monitor_holding(monitors, placed);
    }
    SDL_Rect bounds{};
    const int display = SDL_GetWindowDisplayIndex(window_);
    if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0) {
        return std::nullopt;
    }
    if (const auto screen = x11_screen_rectangle(window_)) {
        SDL_Rect inside{};
        if (SDL_IntersectRect(&bounds, &*screen, &inside) == SDL_TRUE) {
            bounds = inside;
        } else {
            bounds = *screen;
        }
    }
    return bounds;
}

void FullscreenSwitch::toggle() {
    if (!by_resizing_) {
        // SDL's own flag may be out of date when the window manager changed the state: it
        // is brought to the real state first, so that SDL asks for the change at all.
        const bool real = active();
        const bool sdl_thinks = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
        if (real != sdl_thinks) {
            SDL_SetWindowFullscreen(window_, real ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        }
        SDL_SetWindowFullscreen(window_, real ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    if (resized_active_) {
        SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
        SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
        resized_active_ = false;
        return;
    }
    const auto bounds = display_bounds();
    if (!bounds) {
        return;
    }
    SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
    SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
    SDL_SetWindowPosition(window_, bounds->x, bounds->y);
    SDL_SetWindowSize(window_, bounds->w, bounds->h);
    SDL_RaiseWindow(window_);
    resized_active_ = true;
}

bool FullscreenSwitch::handle_window_system_event([[maybe_unused]] const SDL_SysWMmsg* message) {
#if QUORVALE_X11
    if (message == nullptr || message->subsystem != SDL_SYSWM_X11) {
        return false;
    }
    const XEvent& event = message->msg.x11.event;
    const bool screen_resized =
        event.type == ConfigureNotify && event.xconfigure.window == DefaultRootWindow(event.xconfigure.display);
    // The window itself moved or changed size (SDL does not always say so when another
    // program moved it): what of it can be seen is looked at again.
    if (event.type == ConfigureNotify) {
        if (const auto x11 = x11_window_of(window_); x11 && event.xconfigure.window == x11->window) {
            return true;
        }
    }
    const bool monitors_changed = randr_event_base_ >= 0 && (event.type == randr_event_base_ + RRScreenChangeNotify ||
                                                             event.type == randr_event_base_ + RRNotify);
    if (!screen_resized && !monitors_changed) {
        return false;
    }
    // The screen or a monitor changed: a window that covers its monitor by itself is fitted
    // to it again.
    if (by_resizing_ && resized_active_) {
        if (const auto bounds = display_bounds()) {
            SDL_SetWindowPosition(window_, bounds->x, bounds->y);
            SDL_SetWindowSize(window_, bounds->w, bounds->h);
        }
    }
    return true;
#else
    return false;
#endif
}

}  // namespace quorvale
