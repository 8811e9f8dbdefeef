#include "device/screen_memory.hpp"

namespace quorvale {

ScreenMemory screen_memory;

void load_default_palette() {
    for (std::size_t index = 0; index < default_palette.size(); ++index) {
        screen_memory.palette[index].store(default_palette[index], std::memory_order_relaxed);
    }
}

void reset_screen_memory() {
    constexpr std::uint16_t light_grey_blank = 0x0720;
    for (auto& cell : screen_memory.cells) {
        cell.store(light_grey_blank, std::memory_order_relaxed);
    }
    for (auto& pixel : screen_memory.pixels) {
        pixel.store(0, std::memory_order_relaxed);
    }
    load_default_palette();
    screen_memory.bios_mode.store(bios_mode_start_up_text, std::memory_order_relaxed);
    screen_memory.cursor_row.store(1, std::memory_order_relaxed);
    screen_memory.cursor_column.store(1, std::memory_order_relaxed);
    screen_memory.cursor_visible.store(false, std::memory_order_relaxed);
}

}  // namespace quorvale
