/*
 * Checks the clock services against hosts whose time moves only when something waits, so results
 * are stated in exact units instead of measured. A tick is 32 units. The tests bring the clock to
 * a starting unit, usually with run_to, call the service and compare clock_units. The fixture
 * keeps a machine bound for the whole test, while each host is a local of the test body.
 */
#include "device/clock.hpp"

#include <gtest/gtest.h>

#include "../support/machine_test.hpp"
#include "device/host_contract.hpp"
#include "device/runtime.hpp"
#include "device/tone.hpp"
#include "exact_real.hpp"
#include "host/headless/headless_host.hpp"

namespace quorvale {
namespace {

using test_support::error_code_of;

class ClockTest : public ::testing::Test {
protected:
    // The hosts are gone by the time this runs, so the machine has to drop its pointer while
    // bound_ still exists.
    void TearDown() override { machine().use_host(nullptr); }
    test_support::BoundMachine bound_;
    // One wait moves the headless clock by at most one unit, hence the loop. A unit already
    // reached returns at once.
    void run_to(HeadlessHost& on, std::uint64_t unit) {
        while (clock_units() < unit) {
            on.wait_for_time(unit);
        }
    }
};

// The time of day is the start plus units / 32, modulo ticks_per_day: unit 31 adds nothing, 32
// adds one tick, and 64 adds two, which is midnight and reads 0.
TEST_F(ClockTest, TimeOfDayCountsTicksFromTheStartAndWrapsAtMidnight) {
    HeadlessHost host(ticks_per_day - 2);
    EXPECT_EQ(time_of_day_ticks(), ticks_per_day - 2);
    run_to(host, 31);
    EXPECT_EQ(time_of_day_ticks(), ticks_per_day - 2);
    run_to(host, 32);
    EXPECT_EQ(time_of_day_ticks(), ticks_per_day - 1);
    run_to(host, 64);
    EXPECT_EQ(time_of_day_ticks(), 0u);
}

// A start on a boundary waits a whole tick, 32 to 64, while a start at 31 waits a single unit.
TEST_F(ClockTest, WaitForNextTickEndsAtTheNextBoundaryWhereverItStarts) {
    for (const auto& [from, to] : {std::pair{0u, 32u}, {1u, 32u}, {31u, 32u}, {32u, 64u}, {95u, 96u}}) {
        SCOPED_TRACE(from);
        HeadlessHost host;
        run_to(host, from);
        wait_for_next_tick();
        EXPECT_EQ(clock_units(), to);
    }
}

TEST_F(ClockTest, PauseRoundsSecondsToTicksAndEndsOnATickBoundary) {
    struct Case {
        Real seconds;
        std::uint64_t start_unit;
        std::uint64_t end_unit;
    };
    // The seconds become round(seconds * 18.2) ticks, and a tick already begun counts as a whole
    // one: 1 second from unit 3 is 18 ticks and ends at 18 * 32 = 576, not at 579.
    const Case cases[] = {
        {widen(0.01), 0, 0},   // 0.182 ticks: one check point, no wait
        {widen(0.01f), 7, 7},  // the singing pause
        {0, 7, 7},
        {widen(0.08), 0, 32},   // 1.457 ticks
        {widen(0.09), 0, 64},   // 1.639 ticks
        {widen(0.08), 20, 32},  // the first boundary comes at any moment
        {1, 3, 18 * 32},        // 18.2 ticks
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(test_support::exact(row.seconds));
        HeadlessHost host;
        run_to(host, row.start_unit);
        pause(row.seconds);
        EXPECT_EQ(clock_units(), row.end_unit);
    }
}

TEST_F(ClockTest, PauseRefusesSecondsOutsideOneDayWithoutWaiting) {
    HeadlessHost host;
    for (const Real seconds : {widen(-0.001), Real{86'400.5_real}, Real{-1e4000_real}, Real{1e4000_real}}) {
        SCOPED_TRACE(test_support::exact(seconds));
        EXPECT_EQ(error_code_of([&] { pause(seconds); }), error_illegal_function_call);
        EXPECT_EQ(clock_units(), 0u);
    }
}

// A clock that jumps straight to the deadline it is asked to wait for, so a pause of a
// whole day takes no longer than its count of ticks.
class JumpingClockHost final : public Host {
public:
    std::uint64_t now_units() override { return now_; }
    void wait_for_time(std::uint64_t deadline_units) override {
        now_ = std::max(now_, deadline_units);
        ++waits_;
    }
    bool has_graphics_display() override { return false; }

    std::uint64_t now_ = 0;
    std::uint64_t waits_ = 0;
};

TEST_F(ClockTest, PauseOfADayWaitsEveryOneOfItsTicks) {
    JumpingClockHost host;
    machine().use_host(&host);
    pause(86'400);
    EXPECT_EQ(host.now_, std::uint64_t{ticks_per_day} * units_per_tick);
    EXPECT_EQ(host.waits_, ticks_per_day);
}

bool handler_ran = false;
std::uint64_t handler_ran_at = 0;
void note_handler() {
    handler_ran = true;
    handler_ran_at = clock_units();
    throw ProgramEnd{ProgramEnd::Reason::ended};
}

TEST_F(ClockTest, TheExitKeyTakesEffectAtTheNextTickOfAPause) {
    HeadlessHost host;
    handler_ran = false;
    trap_key(trap_key_f1, note_handler);
    // Unit 40 lies inside the tick from 32 to 64, so the handler runs at 64, long before the 36
    // ticks of the 2 seconds are over.
    host.schedule_key(40, KeyStroke{0, 0x3B});
    play_tone(440, 100);  // queued tones do not lengthen or shorten the pause
    EXPECT_THROW(pause(2), ProgramEnd);
    EXPECT_TRUE(handler_ran);
    EXPECT_EQ(handler_ran_at, 64u);
}

}  // namespace
}  // namespace quorvale
