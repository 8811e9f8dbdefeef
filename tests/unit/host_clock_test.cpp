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
    // No overflow after centuries of running.
    EXPECT_EQ(tone_units_in(std::chrono::hours(24 * 365 * 200)),
              static_cast<std::uint64_t>(static_cast<unsigned __int128>(200ull * 365 * 86400) * 1193182 / 2048));
    EXPECT_GT(tone_units_in(nanoseconds(std::numeric_limits<std::int64_t>::max())), 0u);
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
}

TEST(HostClock, TicksSinceMidnightRoundDownAndStayWithinTheDay) {
    EXPECT_EQ(ticks_since_midnight(0, 0), 0u);
    EXPECT_EQ(ticks_since_midnight(0, 54'925'401), 0u);  // a tick is 54,925,401.15 ns
    EXPECT_EQ(ticks_since_midnight(0, 54'925'402), 1u);
    EXPECT_EQ(ticks_since_midnight(1, 0), 18u);         // 18.2065 ticks a second
    EXPECT_EQ(ticks_since_midnight(3600, 0), 65'543u);  // 3600 * 18.20648193359375 = 65543.33
    EXPECT_EQ(ticks_since_midnight(86'399, 999'999'999), 1'573'039u);
    EXPECT_EQ(ticks_since_midnight(86'400, 500'000'000), 1'573'039u);  // a leap second
}

}  // namespace
}  // namespace quorvale
