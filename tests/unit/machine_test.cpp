#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "device/clock.hpp"
#include "device/host_contract.hpp"
#include "device/keyboard.hpp"
#include "device/run_time_error.hpp"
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

// A host that gives only what has no default, its clock: a virtual one that moves only while
// the program waits for time.
class ClockOnlyHost final : public Host {
public:
    std::uint64_t now_units() override { return now_.load(std::memory_order_acquire); }
    void wait_for_time(std::uint64_t deadline_units) override {
        now_.store(std::max(now_.load(std::memory_order_acquire), deadline_units), std::memory_order_release);
    }

private:
    std::atomic<std::uint64_t> now_{0};
};

std::atomic<bool> program_waits_for_key{false};
struct DefaultsView {
    std::uint32_t time_of_day = 1;
    KeyStroke key{0, 0};
};
DefaultsView seen_on_defaults;

void wait_for_a_key_then_fail() {
    seen_on_defaults.time_of_day = time_of_day_ticks();
    program_waits_for_key.store(true, std::memory_order_release);
    seen_on_defaults.key = wait_key_stroke();
    run_time_error(error_illegal_function_call, SourceLocation::current());
}

TEST(Host, OnItsDefaultsAProgramStartsAtMidnightGetsAKeyFromAnotherThreadAndEndsAfterItsReport) {
    ClockOnlyHost host;
    EXPECT_TRUE(static_cast<Host&>(host).has_graphics_display());
    Machine machine;
    const MachineBinding binding(machine);
    program_waits_for_key.store(false);
    seen_on_defaults = DefaultsView{};
    std::atomic<bool> finished{false};
    int status = -1;
    std::thread program([&] {
        status = machine.run(host, wait_for_a_key_then_fail);
        finished.store(true, std::memory_order_release);
    });
    const bool waited = wait_for_condition([] { return program_waits_for_key.load(std::memory_order_acquire); });
    // Delivered while the program waits on the default's doorbell, or just before: either
    // way the wait ends.
    machine.deliver_key({'k', 0x25});
    const bool ended = wait_for_condition([&] { return finished.load(std::memory_order_acquire); });
    if (!ended) {
        machine.request_quit();
    }
    program.join();
    ASSERT_TRUE(waited);
    ASSERT_TRUE(ended) << "the key did not end the default wait, or the report was held";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(seen_on_defaults.time_of_day, 0u);
    EXPECT_EQ(seen_on_defaults.key, (KeyStroke{'k', 0x25}));
    std::string screen_text;
    for (int row = 1; row <= text_rows; ++row) {
        for (int column = 1; column <= text_columns; ++column) {
            screen_text.push_back(static_cast<char>(machine.screen().load_cell(row, column) & 0xFF));
        }
    }
    EXPECT_NE(screen_text.find("Error 5 at pgm-ctr"), std::string::npos);
}

}  // namespace
}  // namespace quorvale
