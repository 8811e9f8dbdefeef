/*
 * Checks the headless host that other tests rely on: a clock stepped by waits, keys that arrive at
 * a scheduled unit or from another thread, a log of tones, and program runs on a thread of their
 * own. Tests with one thread step the clock and look at the result directly. Those with two share
 * atomics and wait for a condition, so they do not depend on which thread gets ahead.
 */
#include "host/headless/headless_host.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "device/host_contract.hpp"
#include "device/keyboard.hpp"
#include "device/runtime.hpp"
#include "device/tone.hpp"

namespace quorvale {
namespace {

class HeadlessHostTest : public ::testing::Test {
protected:
    HeadlessHost host{1000};
};

TEST_F(HeadlessHostTest, TheClockMovesOneUnitPerTimeWaitAndNeverPastTheDeadline) {
    EXPECT_EQ(host.now_units(), 0u);
    EXPECT_EQ(host.start_time_of_day_ticks(), 1000u);
    host.wait_for_time(3);
    EXPECT_EQ(host.now_units(), 1u);
    host.wait_for_time(3);
    host.wait_for_time(3);
    host.wait_for_time(3);
    // The deadline 2 has already passed at unit 3, and the clock must not go back to it.
    host.wait_for_time(2);
    EXPECT_EQ(host.now_units(), 3u);
    // Nothing else moves it: polling and a key wait with nothing scheduled leave it alone.
    poll_key();
    host.press_key({'a', 0x1E});
    host.wait_for_key();
    EXPECT_EQ(host.now_units(), 3u);
    // A requested quit stops the clock: the waiting service ends instead.
    machine().request_quit();
    host.wait_for_time(10);
    EXPECT_EQ(host.now_units(), 3u);
}

TEST_F(HeadlessHostTest, ScheduledKeysArriveWhenTheClockPassesTheirUnit) {
    // Scheduled out of order on purpose: the unit decides which key comes first, and keys for the
    // same unit keep the order of these calls.
    host.schedule_key(5, {'b', 0x30});
    host.schedule_key(2, {'a', 0x1E});
    host.schedule_key(5, {0, 0x3B});  // F1 goes through the keyboard interrupt like any key
    host.wait_for_time(100);
    EXPECT_FALSE(key_waiting());
    host.wait_for_time(100);
    EXPECT_EQ(poll_key(), "a");
    // Each poll looks at the unit before its wait, so units 2, 3 and 4 have nothing left to give,
    // and the last wait brings the clock to 5.
    for (int unit = 3; unit <= 5; ++unit) {
        EXPECT_EQ(poll_key(), "");
        host.wait_for_time(100);
    }
    EXPECT_EQ(poll_key(), "b");
    // Built from single characters because a string literal would end at the leading zero.
    EXPECT_EQ(poll_key(), std::string({'\0', '\x3B'}));
}

TEST_F(HeadlessHostTest, AKeyWaitLetsTheClockRunOnToTheNextScheduledKey) {
    host.schedule_key(40, {'7', 0x08});
    const KeyStroke stroke = wait_key_stroke();
    EXPECT_EQ(stroke, (KeyStroke{'7', 0x08}));
    EXPECT_EQ(host.now_units(), 40u);
}

TEST_F(HeadlessHostTest, AKeyWaitReturnsOnAPressFromAnotherThreadAndOnAQuit) {
    std::atomic<int> returns{0};
    std::thread waiter([&] {
        host.wait_for_key();  // nothing typed: blocks until the press (or its bound)
        returns = 1;
        // A wait may also return at its bound with no key typed, so the thread goes on waiting
        // until the quit is requested.
        while (!machine().quit_requested()) {
            host.wait_for_key();
        }
        returns = 2;
    });
    host.press_key({'z', 0x2C});
    EXPECT_TRUE(wait_for_condition([&] { return returns.load() >= 1; }));
    // wait_for_key does not take the key, so it is still there for this thread to read.
    EXPECT_EQ(poll_key(), "z");
    machine().request_quit();
    EXPECT_TRUE(wait_for_condition([&] { return returns.load() == 2; }));
    waiter.join();
}

TEST_F(HeadlessHostTest, TheToneLogRecordsEachToneWithItsStartAndLength) {
    play_tone(440, 2);  // 64 units
    play_tone(880, 1);  // 32 units
    const std::uint64_t begin = host.now_units();
    // 200 units are more than the 64 + 32 that the two tones last, so both are finished when the
    // log is read.
    while (host.now_units() < begin + 200) {
        host.wait_for_time(begin + 200);
    }
    const auto log = host.tone_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].frequency_hz, 440);
    EXPECT_EQ(log[0].length_units, 64u);
    EXPECT_EQ(log[1].frequency_hz, 880);
    EXPECT_EQ(log[1].start_unit, log[0].start_unit + 64);
    EXPECT_EQ(log[1].length_units, 32u);
}

std::atomic<bool> loop_entered;

void loop_forever() {
    for (;;) {
        // This is where a program that would otherwise run forever can be made to end.
        check_point();
        loop_entered = true;
    }
}

TEST_F(HeadlessHostTest, AProgramRunEndsAStillRunningProgramWhenItGoesAway) {
    loop_entered = false;
    auto run = std::make_unique<ProgramRun>(host, loop_forever);
    ASSERT_TRUE(wait_for_condition([] { return loop_entered.load(); }));
    EXPECT_FALSE(run->finished());
    std::atomic<bool> destroyed{false};
    // Destroying the run on a second thread lets this one notice if the destructor does not
    // return.
    std::thread destroyer([&] {
        run.reset();
        destroyed = true;
    });
    EXPECT_TRUE(wait_for_condition([&] { return destroyed.load(); }));
    destroyer.join();
}

TEST_F(HeadlessHostTest, AProgramRunReportsTheExitStatusOfTheFrame) {
    // The program ends itself here, unlike the loop above, which gives status 0 and no final
    // report.
    ProgramRun run(host, [] { end_program(); });
    ASSERT_TRUE(run.wait_until_finished(10000));
    EXPECT_EQ(run.exit_status(), 0);
    EXPECT_FALSE(host.final_report_unit().has_value());
}

}  // namespace
}  // namespace quorvale
