/*
 * Switches the machine between its text and graphics modes and keeps the drawing and border
 * colours. Mode requests are checked first, then go through one shared switch routine, but only
 * when the BIOS mode really changes. Pixels, text cells, palette and mode live in screen memory as
 * atomics, while the two colours are plain fields of the bound machine's state.
 */
#include "device/graphics_surface.hpp"

#include "device/machine_state.hpp"
#include "device/run_time_error.hpp"
#include "device/text_console.hpp"

namespace quorvale {

namespace {

GraphicsSurface& surface() {
    return machine_state().graphics;
}

constexpr std::uint16_t light_grey_blank = 0x0720;
constexpr std::uint8_t black = 0;
constexpr std::uint8_t drawing_color_after_switch = 15;

void clear_text_cells() {
    for (auto& cell : screen_memory().cells) {
        cell.store(light_grey_blank, std::memory_order_relaxed);
    }
}

// The switch into another BIOS mode: the new mode's screen is cleared before the mode is
// published, so the window never shows the old picture read in the new mode.
void switch_bios_mode(std::uint8_t bios_mode) {
    if (bios_mode == bios_mode_graphics) {
        clear_graphics_surface();
    } else {
        clear_text_cells();
    }
    reset_text_console();
    screen_memory().cursor_row.store(1, std::memory_order_relaxed);
    screen_memory().cursor_column.store(1, std::memory_order_relaxed);
    screen_memory().load_default_palette();
    surface().border = black;
    // The release store comes last, so a thread that reads the new mode with an acquire load also
    // sees the cleared screen, cursor and palette stored before it.
    screen_memory().bios_mode.store(bios_mode, std::memory_order_release);
}

}  // namespace

void set_screen_mode(std::int16_t mode, SourceLocation where) {
    if (mode != screen_mode_text && mode != screen_mode_graphics) {
        run_time_error(error_illegal_function_call, where);
    }
    if (mode == screen_mode_graphics && !host().has_graphics_display()) {
        run_time_error(error_illegal_function_call, where);
    }
    const std::uint8_t bios_mode = mode == screen_mode_graphics ? bios_mode_graphics : bios_mode_text;
    // The start-up text mode is 03h and mode 0 is 02h, so a first request for mode 0 still
    // switches and clears.
    if (screen_memory().bios_mode.load(std::memory_order_relaxed) != bios_mode) {
        switch_bios_mode(bios_mode);
    }
    screen_memory().cursor_visible.store(false, std::memory_order_relaxed);
    if (mode == screen_mode_graphics) {
        // Outside the switch, so asking for mode 12 again keeps the picture but sets the colour
        // back to 15.
        surface().drawing_color = drawing_color_after_switch;
    }
}

void restore_start_up_display_mode() {
    if (screen_memory().bios_mode.load(std::memory_order_relaxed) != bios_mode_start_up_text) {
        switch_bios_mode(bios_mode_start_up_text);
    }
}

void set_graphics_colors(std::optional<std::int16_t> foreground, std::optional<std::int16_t> background) {
    if (foreground) {
        // The mask wraps: 17 gives 1, and -1 gives 15.
        surface().drawing_color = static_cast<std::uint8_t>(*foreground & 15);
    }
    if (background) {
        screen_memory().palette[0].store(static_cast<std::uint8_t>(*background & 63), std::memory_order_relaxed);
        surface().border = black;
    }
}

void clear_graphics_surface() {
    for (auto& pixel : screen_memory().pixels) {
        pixel.store(0, std::memory_order_relaxed);
    }
}

std::uint8_t graphics_drawing_color() {
    return surface().drawing_color;
}

std::uint8_t graphics_border_color() {
    return surface().border;
}

}  // namespace quorvale
