#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "device/machine_core.hpp"
#include "device/real_conversions.hpp"
#include "device/screen_memory.hpp"
#include "platform/source_location.hpp"
#include "real/extended_real.hpp"

namespace quorvale {

// What the surface keeps beside screen memory; only the program thread uses it.
struct GraphicsSurface {
    std::uint8_t drawing_color = 15;
    std::uint8_t border = 0;
};

// The program's two display mode numbers.
inline constexpr std::int16_t screen_mode_text = 0;
inline constexpr std::int16_t screen_mode_graphics = 12;

// Mode 0 (the 80 x 25 text screen, BIOS 02h) or 12 (640 x 480 in 16 colours, VGA 12h).
// Switching clears the screen and resets colours, cursor and palette; asking for the active
// mode clears nothing. Mode 12 without a graphics display, or any other mode number, is
// run-time error 5 and changes nothing.
void set_screen_mode(std::int16_t mode, SourceLocation where = SourceLocation::current());

// Hands the display back at the end: when the active mode is not the start-up text mode
// (BIOS 03h), that mode is set again, which clears the screen and resets colours and cursor.
void restore_start_up_display_mode();

// set_colors while graphics mode is active: drawing colour = foreground AND 15; palette
// entry 0 = background AND 63 as a 6-bit colour value, border black. Never an error.
void set_graphics_colors(std::optional<std::int16_t> foreground, std::optional<std::int16_t> background);

// Every pixel colour 0 (clear_screen in graphics mode).
void clear_graphics_surface();

// The drawing colour of graphics mode (0-15).
std::uint8_t graphics_drawing_color();

// The border (overscan) as a 6-bit colour value; the window does not show it.
std::uint8_t graphics_border_color();

// Where a point lands: its coordinates rounded to nearest, ties to even, and whether that
// pixel lies on the screen. The orbit tracer reports points through this same rounding.
struct PixelPlacement {
    std::int16_t column;
    std::int16_t row;
    bool on_screen;
};

// A coordinate that does not fit 16 bits is run-time error 6 (the column is tested first).
[[gnu::always_inline]] inline PixelPlacement place_pixel(Real x, Real y,
                                                         SourceLocation where = SourceLocation::current()) {
    const std::int16_t column = round_to_int16(x, where);
    const std::int16_t row = round_to_int16(y, where);
    // A negative coordinate turns into a large unsigned one, so one comparison per axis
    // covers both edges.
    const bool on_screen =
        static_cast<std::uint16_t>(column) < graphics_width && static_cast<std::uint16_t>(row) < graphics_height;
    return {column, row, on_screen};
}

// Lights the pixel of a placement when it lies on the screen, in colour number `color` AND 15.
[[gnu::always_inline]] inline void light_pixel(const PixelPlacement& placement, std::int16_t color) {
    if (placement.on_screen) {
        machine_core().screen.pixels[placement.row * graphics_width + placement.column].store(
            static_cast<std::uint8_t>(color & 15), std::memory_order_relaxed);
    }
}

// Lights one pixel. Both coordinates are rounded to nearest, ties to even; one that does
// not fit 16 bits is run-time error 6 with nothing drawn; a pixel off the screen is skipped.
// The colour number is taken AND 15.
[[gnu::always_inline]] inline void plot_point(Real x, Real y, std::int16_t color,
                                              SourceLocation where = SourceLocation::current()) {
    light_pixel(place_pixel(x, y, where), color);
}

}  // namespace quorvale
