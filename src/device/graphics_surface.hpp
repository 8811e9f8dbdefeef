#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <source_location>

#include "device/extended_real.hpp"
#include "device/screen_memory.hpp"

namespace quorvale {

// Mode 0 (the 80 x 25 text screen, BIOS 02h) or 12 (640 x 480 in 16 colours, VGA 12h).
// Switching clears the screen and resets colours, cursor and palette.
void set_screen_mode(std::int16_t mode, std::source_location where = std::source_location::current());

// Hands the display back at the end: when the active mode is not the start-up text mode
// (BIOS 03h), that mode is set again, which clears the screen and resets colours and cursor.
void restore_start_up_display_mode();

// set_colors while graphics mode is active: drawing colour = foreground AND 15; palette
// entry 0 = background AND 63 as a 6-bit colour value. Never an error.
void set_graphics_colors(std::optional<std::int16_t> foreground, std::optional<std::int16_t> background);

// Every pixel colour 0 (clear_screen in graphics mode).
void clear_graphics_surface();

// The drawing colour of graphics mode (0-15).
std::uint8_t graphics_drawing_color();

// Lights one pixel. Both coordinates are rounded to nearest, ties to even; one that does
// not fit 16 bits is run-time error 6 with nothing drawn; a pixel off the screen is skipped.
[[gnu::always_inline]] inline void plot_point(Real x, Real y, std::int16_t color,
                                              std::source_location where = std::source_location::current()) {
    const std::int16_t column = round_to_int16(x, where);
    const std::int16_t row = round_to_int16(y, where);
    if (static_cast<std::uint16_t>(column) < graphics_width && static_cast<std::uint16_t>(row) < graphics_height) {
        screen_memory.pixels[row * graphics_width + column].store(static_cast<std::uint8_t>(color & 15),
                                                                  std::memory_order_relaxed);
    }
}

}  // namespace quorvale
