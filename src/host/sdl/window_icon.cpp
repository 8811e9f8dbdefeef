#include "host/sdl/window_icon.hpp"

#include <SDL2/SDL.h>

#include <cstdint>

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

}  // namespace quorvale
