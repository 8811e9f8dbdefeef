#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "device/host_contract.hpp"
#include "device/keyboard.hpp"
#include "device/runtime.hpp"
#include "device/screen_memory.hpp"
#include "host/headless/headless_host.hpp"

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

// What a program saw of its machine as it began.
struct StartView {
    bool key_waiting = false;
    int pending_fault = -1;
    bool quit_requested = true;
    std::uint8_t bios_mode = 0;
    std::uint16_t cell = 0;
    int handler_runs = -1;
    std::string f1_poll;
};
StartView seen_at_start;

void look_at_the_start() {
    seen_at_start.key_waiting = key_waiting();
    seen_at_start.pending_fault = pending_fault();
    seen_at_start.quit_requested = machine().quit_requested();
    seen_at_start.bios_mode = screen_memory().bios_mode.load();
    seen_at_start.cell = screen_memory().load_cell(3, 4);
    // A trap left on would have F1 pending: its handler would run here.
    handler_runs = 0;
    check_point();
    seen_at_start.handler_runs = handler_runs;
    machine().deliver_key({0, 0x3B});
    seen_at_start.f1_poll = poll_key();
}

// The state a program run leaves behind, and more that a host or test may set meanwhile.
void dirty(Machine& machine) {
    trap_key(trap_key_f1, count_handler_runs);
    machine.deliver_key({0, 0x3B});
    machine.deliver_key({'a', 0x1E});
    record_fault(error_overflow);
    screen_memory().bios_mode.store(bios_mode_graphics);
    screen_memory().store_cell(3, 4, 'x', 0x1F);
}

TEST(Machine, ARunAfterAnotherPutsKeysTrapsFaultsQuitAndScreenBackInTheirStartUpState) {
    HeadlessHost host;
    ProgramRun first(host, [] {});
    ASSERT_TRUE(first.wait_until_finished(10000));
    dirty(host.machine());
    host.machine().request_quit();

    seen_at_start = StartView{};
    EXPECT_EQ(host.machine().run(host, look_at_the_start), 0);
    EXPECT_FALSE(seen_at_start.key_waiting);
    EXPECT_EQ(seen_at_start.pending_fault, 0);
    EXPECT_FALSE(seen_at_start.quit_requested);
    EXPECT_EQ(seen_at_start.bios_mode, bios_mode_start_up_text);
    EXPECT_EQ(seen_at_start.cell, 0x0720);
    // The trap is off again: the pending F1 is gone and a new F1 goes to the queue.
    EXPECT_EQ(seen_at_start.handler_runs, 0);
    EXPECT_EQ(seen_at_start.f1_poll, std::string({'\0', '\x3B'}));
}

// (A quit asked for before the first run is kept too: RuntimeProgramTest's QuitTest.)
TEST(Machine, ItsFirstRunKeepsTheKeysTypedAhead) {
    HeadlessHost host;
    dirty(host.machine());
    static std::string typed_ahead;
    typed_ahead.clear();
    EXPECT_EQ(host.machine().run(host,
                                 [] {
                                     seen_at_start.pending_fault = pending_fault();
                                     typed_ahead = poll_key();
                                 }),
              0);
    EXPECT_EQ(typed_ahead, "a") << "F1 went to its trap before the run; the trap is off now";
    EXPECT_EQ(seen_at_start.pending_fault, 0);
}

}  // namespace
}  // namespace quorvale
