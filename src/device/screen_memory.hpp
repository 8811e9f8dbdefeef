#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace quorvale {

inline constexpr int text_columns = 80;
inline constexpr int text_rows = 25;
inline constexpr int graphics_width = 640;
inline constexpr int graphics_height = 480;

// Video BIOS mode numbers. The program's text mode 0 is BIOS mode 02h; the text mode in
// which the program was started counts as 03h, the mode DOS normally runs in, so the two
// differ by number though they look the same.
inline constexpr std::uint8_t bios_mode_start_up_text = 0x03;
inline constexpr std::uint8_t bios_mode_text = 0x02;
inline constexpr std::uint8_t bios_mode_graphics = 0x12;

// The display memory: written by the program thread as the PC wrote video memory, one
// relaxed store per cell or pixel, and read by the presenting thread, which shows the
// current picture at the display's refresh rate. Nothing else is shared with the window.
// Made in its start-up state: every cell a light grey blank, every pixel 0, the default
// palette, the start-up text mode, the cursor hidden at row 1 column 1.
struct ScreenMemory {
    ScreenMemory() { reset(); }
    ScreenMemory(const ScreenMemory&) = delete;
    ScreenMemory& operator=(const ScreenMemory&) = delete;

    // Text cells, row-major from row 1 column 1: low byte the character code, high byte
    // the PC attribute (bits 0-3 foreground, 4-6 background, 7 blink).
    std::array<std::atomic<std::uint16_t>, text_columns * text_rows> cells;
    // Graphics pixels, row-major from the top left: colour numbers 0-15.
    std::array<std::atomic<std::uint8_t>, graphics_width * graphics_height> pixels;
    // Palette registers: colour number -> 6-bit colour value (bits 0-2 blue, green, red at
    // two thirds, bits 3-5 at one third).
    std::array<std::atomic<std::uint8_t>, 16> palette;
    std::atomic<std::uint8_t> bios_mode;
    // The text cursor, 1-based, shown only while visible.
    std::atomic<std::uint8_t> cursor_row;
    std::atomic<std::uint8_t> cursor_column;
    std::atomic<bool> cursor_visible;

    bool graphics_mode_active() const { return bios_mode.load(std::memory_order_relaxed) == bios_mode_graphics; }

    void store_cell(int row, int column, std::uint8_t code, std::uint8_t attribute) {
        cells[(row - 1) * text_columns + (column - 1)].store(static_cast<std::uint16_t>(code | (attribute << 8)),
                                                             std::memory_order_relaxed);
    }

    std::uint16_t load_cell(int row, int column) const {
        return cells[(row - 1) * text_columns + (column - 1)].load(std::memory_order_relaxed);
    }

    void load_default_palette();
    // Back to the start-up state.
    void reset();
};

// The standard VGA palette values of colour numbers 0-15 (the hardware's default load).
inline constexpr std::array<std::uint8_t, 16> default_palette = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                                                 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

}  // namespace quorvale
