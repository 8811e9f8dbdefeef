#pragma once

// The machine of the text fuzzers and the reset of its text screen between inputs.
#include "device/host_contract.hpp"
#include "device/keyboard.hpp"
#include "device/machine_core.hpp"
#include "device/screen_memory.hpp"
#include "device/text_console.hpp"
#include "text_screen.hpp"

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

}  // namespace quorvale::test_support
