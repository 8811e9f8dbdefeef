#pragma once

// The start-up state of what the text operations touch, for fuzzers that run thousands of
// inputs a second (the whole machine's reset also clears the 300,000 pixels of the graphics
// surface, which would dominate each run).
#include "device/keyboard.hpp"
#include "device/screen_memory.hpp"
#include "device/text_console.hpp"

namespace quorvale::test_support {

inline void reset_text_screen() {
    for (auto& cell : screen_memory.cells) {
        cell.store(0x0720, std::memory_order_relaxed);
    }
    screen_memory.bios_mode.store(bios_mode_start_up_text, std::memory_order_relaxed);
    screen_memory.cursor_visible.store(false, std::memory_order_relaxed);
    reset_text_console();
    reset_keyboard();
}

}  // namespace quorvale::test_support
