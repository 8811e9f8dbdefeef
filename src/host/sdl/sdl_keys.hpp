#pragma once

#include <SDL2/SDL_keyboard.h>

#include "host/common/physical_key.hpp"

namespace quorvale {

// SDL's description of a key-down turned into the host-independent one that the key
// translator takes.
PhysicalKey physical_key_from_sdl(SDL_Scancode scancode);
KeyModifiers key_modifiers_from_sdl(std::uint16_t modifiers);
KeyDown key_down_from_sdl(const SDL_Keysym& keysym, bool repeat);

}  // namespace quorvale
