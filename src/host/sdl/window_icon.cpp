#include "host/sdl/window_icon.hpp"

#include <SDL2/SDL.h>

#include <cstdint>
#include <cstring>

#if QUORVALE_X11
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace quorvale {
namespace {

constexpr int window_icon_size = 64;

// 0xAARRGGBB words, row by row, written by the quorvale-icon tool.
constexpr std::uint32_t window_icon_pixels[] = {
#include "window_icon_pixels.inc"
};
static_assert(sizeof window_icon_pixels / sizeof window_icon_pixels[0] == window_icon_size * window_icon_size);

}  // namespace

void set_window_icon(SDL_Window* window) {
    // SDL copies the picture, so the surface only lends it the embedded pixels for the call.
    // A window without an icon still works, so a failure here is not an error.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(window_icon_pixels), window_icon_size,
                                           window_icon_size, 32, window_icon_size * 4, SDL_PIXELFORMAT_ARGB8888);
    if (surface != nullptr) {
        SDL_SetWindowIcon(window, surface);
        SDL_FreeSurface(surface);
    }
}

void ensure_window_title(SDL_Window* window, const char* title) {
#if QUORVALE_X11
    // SDL converts the title through the locale's character set, which needs files that a
    // process short of descriptors cannot open; it then sets no title at all. An ASCII
    // title is the same text in every encoding, so it is set here directly as well.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    Display* display = info.info.x11.display;
    const auto* text = reinterpret_cast<const unsigned char*>(title);
    const int length = static_cast<int>(std::strlen(title));
    XChangeProperty(display, info.info.x11.window, XA_WM_NAME, XA_STRING, 8, PropModeReplace, text, length);
    const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8_string = XInternAtom(display, "UTF8_STRING", False);
    if (net_name != None && utf8_string != None) {
        XChangeProperty(display, info.info.x11.window, net_name, utf8_string, 8, PropModeReplace, text, length);
    }
    XFlush(display);
#else
    (void)window;
    (void)title;
#endif
}

}  // namespace quorvale
