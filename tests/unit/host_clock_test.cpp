#include "host/common/host_clock.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quorvale {
namespace {

using std::chrono::nanoseconds;

TEST(HostClock, CountsWholeToneUnitsExactlyOverAnyRunTime) {
    // One unit is 2048 / 1193182 s = 1,716,418.79 ns.
    EXPECT_EQ(tone_units_in(nanoseconds(0)), 0u);
    EXPECT_EQ(tone_units_in(nanoseconds(-5)), 0u);
    EXPECT_EQ(tone_units_in(nanoseconds(1'716'418)), 0u);
    EXPECT_EQ(tone_units_in(nanoseconds(1'716'419)), 1u);
    // A second is 582.6 units; a day 86400 * 1193182 / 2048 = 50,337,365.04 units.
    EXPECT_EQ(tone_units_in(std::chrono::seconds(1)), 582u);
    EXPECT_EQ(tone_units_in(std::chrono::hours(24)), 50'337'365u);
    // No overflow after centuries of running, nor at the end of the clock's range, where the
    // product with the timer's rate needs more than 64 bits.
    EXPECT_EQ(tone_units_in(std::chrono::hours(24 * 365 * 200)), 200ull * 365 * 86400 * 1193182 / 2048);
    EXPECT_EQ(tone_units_in(nanoseconds(std::numeric_limits<std::int64_t>::max())), 5'373'614'010'585u);
}

TEST(HostClock, WaitsLongEnoughToReachTheUnitsAndNoLongerThanTheLimit) {
    const nanoseconds limit = std::chrono::seconds(1);
    EXPECT_EQ(time_for_tone_units(0, limit), nanoseconds(0));
    EXPECT_EQ(time_for_tone_units(1, limit), nanoseconds(1'716'419));
    for (const std::uint64_t units : {1ull, 2ull, 7ull, 32ull, 500ull}) {
        EXPECT_EQ(tone_units_in(time_for_tone_units(units, limit)), units) << units;
    }
    EXPECT_EQ(time_for_tone_units(600, limit), limit);
    EXPECT_EQ(time_for_tone_units(std::numeric_limits<std::uint64_t>::max(), limit), limit);
    EXPECT_EQ(time_for_tone_units(5, nanoseconds(-1)), nanoseconds(0));
    // Waits of years and more are exact up to the largest limit, and end at it.
    const nanoseconds largest = nanoseconds::max();
    EXPECT_EQ(time_for_tone_units(std::uint64_t{1} << 40, largest), nanoseconds(1'887'222'413'416'601'994));
    EXPECT_EQ(time_for_tone_units(5'000'000'000'000, largest), nanoseconds(8'582'093'930'347'591'567));
    EXPECT_EQ(time_for_tone_units(std::uint64_t{1} << 62, largest), largest);
}

TEST(HostClock, TicksSinceMidnightRoundDownAndStayWithinTheDay) {
    EXPECT_EQ(ticks_since_midnight(0, 0), 0u);
    EXPECT_EQ(ticks_since_midnight(0, 54'925'401), 0u);  // a tick is 54,925,401.15 ns
    EXPECT_EQ(ticks_since_midnight(0, 54'925'402), 1u);
    EXPECT_EQ(ticks_since_midnight(1, 0), 18u);         // 18.2065 ticks a second
    EXPECT_EQ(ticks_since_midnight(3600, 0), 65'543u);  // 3600 * 18.20648193359375 = 65543.33
    EXPECT_EQ(ticks_since_midnight(43'210, 123'456'789), 786'705u);
    EXPECT_EQ(ticks_since_midnight(86'399, 999'999'999), 1'573'039u);
    EXPECT_EQ(ticks_since_midnight(86'400, 500'000'000), 1'573'039u);  // a leap second
}

}  // namespace
}  // namespace quorvale
