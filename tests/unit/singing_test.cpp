/*
 * Checks how a LorenzState becomes an audible tone: tone_frequency turns the sum of its
 * coordinates into a 16-bit frequency, and sing_point queues a tone of that frequency. The first
 * two tests cover the arithmetic and its overflow. The others call sing_point, read clock_units to
 * see how long the caller was held up, and let the player finish before reading the tones from the
 * host's log.
 */
#include "orbit/singing.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "../support/machine_test.hpp"
#include "device/clock.hpp"
#include "device/host_contract.hpp"
#include "device/tone.hpp"
#include "exact_real.hpp"
#include "host/headless/headless_host.hpp"

namespace quorvale {
namespace {

using test_support::error_code_of;

constexpr Real start_coordinate = widen(3.141593);

class SingingTest : public test_support::MachineTest {};

TEST_F(SingingTest, ToneFrequencyFollowsTheSumRoundedTiesToEven) {
    struct Case {
        LorenzState state;
        std::int16_t frequency_hz;
    };
    // The expected values follow 440 + 10 * (x + y + z), rounded once at the end. With x = -40.25
    // that is 440 - 402.5 = 37.5, which goes up to the even 38, while 36.5 goes down to 36. The
    // last two rows sit at the two ends of the 16-bit range.
    const Case cases[] = {
        {{start_coordinate, start_coordinate, start_coordinate}, 534},  // 534.24779
        {{0, 0, 0}, 440},
        {{5, -7, 2}, 440},
        {{-40.25_real, 0, 0}, 38},  // 37.5
        {{0, -40.35_real, 0}, 36},  // 36.5
        {{0, 0, -40.45_real}, 36},  // 35.5
        {{3232.7_real, 0, 0}, 32767},
        {{0, -3320.85_real, 0}, -32768},  // -32768.5
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(testing::Message() << test_support::exact(row.state.x) << ", " << test_support::exact(row.state.y)
                                        << ", " << test_support::exact(row.state.z));
        EXPECT_EQ(tone_frequency(row.state), row.frequency_hz);
    }
}

TEST_F(SingingTest, ToneFrequencyBeyondSixteenBitsIsAnOverflow) {
    const Real largest = std::numeric_limits<Real>::max();
    const LorenzState states[] = {
        {3232.75_real, 0, 0},  // 32767.5 rounds to 32768
        {0, 0, -3321},         // -32770
        {1e4000_real, 0, 0},
        {largest, largest, 0},  // the sum itself overflows
    };
    // An overflow has to surface as an error code, whether the sum is just past the range, far
    // past it or itself infinite; a wrapped frequency would fail here.
    for (const LorenzState& state : states) {
        SCOPED_TRACE(test_support::exact(state.x + state.y + state.z));
        EXPECT_EQ(error_code_of([&] { tone_frequency(state); }), error_overflow);
    }
}

TEST_F(SingingTest, ThePointsToneLastsSixUnitsAndThePauseNeverWaits) {
    const LorenzState start{start_coordinate, start_coordinate, start_coordinate};
    sing_point(start);
    EXPECT_EQ(clock_units(), 32u);  // the wait to start the player, nothing for the pause
    sing_point(LorenzState{0, 0, 0});
    EXPECT_EQ(clock_units(), 32u);
    // sing_point returns while its tones are still pending, so the queue must drain before the log
    // is read.
    wait_while_playing();
    const auto log = host.tone_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].frequency_hz, 534);
    EXPECT_EQ(log[0].length_units, 6u);
    EXPECT_EQ(log[1].frequency_hz, 440);
    EXPECT_EQ(log[1].length_units, 6u);
}

TEST_F(SingingTest, RefusedFrequenciesQueueNoToneAndOverflowWinsOverTheLowLimit) {
    struct Case {
        LorenzState state;
        int error_code;
    };
    // The conversion to 16 bits comes before the check for the lowest tone: 440 - 33210 = -32770
    // does not fit and overflows, while -32768 fits and is then refused as too low.
    const Case cases[] = {
        {{0, -40.35_real, 0}, error_illegal_function_call},    // 36: below the lowest tone
        {{0, -3320.85_real, 0}, error_illegal_function_call},  // -32768 fits, and is refused
        {{0, -3321, 0}, error_overflow},                       // never 5 for it
        {{3232.75_real, 0, 0}, error_overflow},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(test_support::exact(row.state.y + row.state.x));
        EXPECT_EQ(error_code_of([&] { sing_point(row.state); }), row.error_code);
    }
    // One valid tone after four refusals: a log of exactly one entry shows that the refused points
    // left nothing queued.
    sing_point(LorenzState{-40.25_real, 0, 0});  // 38 Hz is played
    wait_while_playing();
    const auto log = host.tone_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].frequency_hz, 38);
}

TEST_F(SingingTest, OnceTheQueueIsFullEachPointWaitsOneToneLength) {
    std::vector<std::uint64_t> returned_at;
    for (int point = 0; point < 100; ++point) {
        // The remainder keeps the frequencies between 440 and 500 Hz, so no point is refused.
        sing_point(LorenzState{static_cast<Real>(point % 7), 0, 0});
        returned_at.push_back(clock_units());
    }
    // The first 32 points fill the queue without waiting (the first tone starts only at the
    // unit after the player's start); from then on the drawing keeps pace with the tones.
    for (int point = 1; point < 32; ++point) {
        EXPECT_EQ(returned_at[point], returned_at[0]) << point;
    }
    // Points 32 to 39, around the change from filling to waiting, are left unchecked.
    for (int point = 40; point < 100; ++point) {
        EXPECT_EQ(returned_at[point] - returned_at[point - 1], 6u) << point;
    }
}

}  // namespace
}  // namespace quorvale
