#pragma once

// What tests and fuzzers read and reset of the text screen of the bound machine.
#include <string>

#include "device/host_contract.hpp"
#include "device/keyboard.hpp"
#include "device/machine_core.hpp"
#include "device/screen_memory.hpp"
#include "device/text_console.hpp"

namespace quorvale::test_support {

// The machine of a fuzzer, which runs thousands of inputs in one process: made once, and
// bound for every input.
inline Machine& fuzzing_machine() {
    static Machine machine;
    bind_machine(&machine);
    return machine;
}

// The start-up state of what the text operations touch, for fuzzers that run thousands of
// inputs a second (the whole machine's reset also clears the 300,000 pixels of the graphics
// surface, which would dominate each run).
inline void reset_text_screen() {
    for (auto& cell : screen_memory().cells) {
        cell.store(0x0720, std::memory_order_relaxed);
    }
    screen_memory().bios_mode.store(bios_mode_start_up_text, std::memory_order_relaxed);
    screen_memory().cursor_visible.store(false, std::memory_order_relaxed);
    reset_text_console();
    clear_key_queue();
}

// The character codes of one row (1-25) of the text screen, as bytes.
inline std::string row_text(int row) {
    std::string text;
    for (int column = 1; column <= text_columns; ++column) {
        text.push_back(static_cast<char>(screen_memory().load_cell(row, column) & 0xFF));
    }
    return text;
}

}  // namespace quorvale::test_support
