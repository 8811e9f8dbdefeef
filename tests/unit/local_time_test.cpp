/*
 * Checks that one UTC moment becomes the right count of whole seconds since local midnight in
 * three time zones. Each case holds a TimeZone object while it converts, so the zone lasts for one
 * turn of the loop and is then undone.
 */
#include "platform/local_time.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace quorvale {
namespace {

// Sets the time zone for the test and puts the process's own back afterwards.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        const char* previous = std::getenv("TZ");
        // Copied into a string because the setenv below may invalidate what getenv returned; an
        // unset TZ leaves previous_ empty.
        if (previous != nullptr) {
            previous_ = previous;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone() {
        if (previous_) {
            setenv("TZ", previous_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> previous_;
};

TEST(LocalTime, SecondsSinceMidnightAreTheTimeZonesWholeSeconds) {
    using namespace std::chrono;
    // 2 January 1970, 01:01:01.75 UTC.
    const system_clock::time_point moment =
        system_clock::time_point(days(1) + hours(1) + minutes(1) + seconds(1)) + milliseconds(750);
    // POSIX offsets count hours west of UTC, so EET-2 is ahead and XST5 behind: 86400 - 18000 +
    // 3661 = 72061, which is 20:01:01.
    const struct {
        const char* zone;
        std::uint32_t seconds;
    } cases[] = {
        {"UTC0", 3661}, {"EET-2", 3661 + 7200}, {"XST5", 86400 - 5 * 3600 + 3661},  // still the day before
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.zone);
        const TimeZone zone(test_case.zone);
        EXPECT_EQ(local_seconds_since_midnight(moment), std::optional<std::uint32_t>(test_case.seconds));
    }
}

}  // namespace
}  // namespace quorvale
