#include "device/machine.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "device/frame.hpp"
#include "device/keyboard.hpp"
#include "device/screen_memory.hpp"

namespace quorvale {
namespace {

TEST(Doorbell, WaitReturnsOnceRungAndTimesOutOtherwise) {
    Doorbell bell;
    const auto seen = bell.value();
    const auto before = std::chrono::steady_clock::now();
    bell.wait(seen, std::chrono::milliseconds(20));
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(15));

    std::thread ringer([&bell] { bell.ring(); });
    // A ring after `seen` was read ends the wait; without one this would take 30 s.
    for (int attempt = 0; attempt < 300 && bell.value() == seen; ++attempt) {
        bell.wait(seen, std::chrono::milliseconds(100));
    }
    ringer.join();
    EXPECT_NE(bell.value(), seen);
}

void count_handler_runs();
int handler_runs = 0;
void count_handler_runs() {
    ++handler_runs;
}

TEST(Machine, ResetPutsKeysTrapsFaultsQuitAndScreenBackInTheirStartUpState) {
    trap_key(trap_key_f1, count_handler_runs);
    keyboard_interrupt({0, 0x3B});
    keyboard_interrupt({'a', 0x1E});
    record_fault(error_overflow);
    request_quit();
    screen_memory.bios_mode.store(bios_mode_graphics);
    store_cell(3, 4, 'x', 0x1F);

    reset_machine();
    EXPECT_FALSE(key_waiting());
    EXPECT_EQ(pending_fault(), 0);
    EXPECT_FALSE(quit_requested());
    EXPECT_EQ(screen_memory.bios_mode.load(), bios_mode_start_up_text);
    EXPECT_EQ(load_cell(3, 4), 0x0720);
    // The trap is off again: the pending F1 is gone and a new F1 goes to the queue.
    check_point();
    EXPECT_EQ(handler_runs, 0);
    keyboard_interrupt({0, 0x3B});
    EXPECT_EQ(poll_key(), std::string({'\0', '\x3B'}));
}

}  // namespace
}  // namespace quorvale
