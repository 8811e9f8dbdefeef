/*
 * Fills the display memory with start-up values, one atomic store at a time; reset also goes
 * through load_default_palette, so both give the same sixteen colours.
 */
#include "device/screen_memory.hpp"

namespace quorvale {

void ScreenMemory::load_default_palette() {
    for (std::size_t index = 0; index < default_palette.size(); ++index) {
        palette[index].store(default_palette[index], std::memory_order_relaxed);
    }
}

void ScreenMemory::reset() {
    // Low byte 0x20 is the space character, high byte 0x07 is light grey on black.
    constexpr std::uint16_t light_grey_blank = 0x0720;
    for (auto& cell : cells) {
        cell.store(light_grey_blank, std::memory_order_relaxed);
    }
    for (auto& pixel : pixels) {
        pixel.store(0, std::memory_order_relaxed);
    }
    load_default_palette();
    bios_mode.store(bios_mode_start_up_text, std::memory_order_relaxed);
    cursor_row.store(1, std::memory_order_relaxed);
    cursor_column.store(1, std::memory_order_relaxed);
    cursor_visible.store(false, std::memory_order_relaxed);
}

}  // namespace quorvale
