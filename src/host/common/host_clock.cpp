#include "host/common/host_clock.hpp"

#include <algorithm>
#include <ctime>

#include "device/clock.hpp"

namespace quorvale {

namespace {

using Wide = unsigned __int128;
constexpr std::uint64_t nanoseconds_per_second = 1'000'000'000;

}  // namespace

std::uint64_t tone_units_in(std::chrono::nanoseconds elapsed) {
    if (elapsed.count() <= 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(Wide(static_cast<std::uint64_t>(elapsed.count())) * timer_input_hz /
                                      (Wide(timer_clocks_per_unit) * nanoseconds_per_second));
}

std::chrono::nanoseconds time_for_tone_units(std::uint64_t units, std::chrono::nanoseconds limit) {
    const Wide numerator = Wide(units) * timer_clocks_per_unit * nanoseconds_per_second;
    const Wide nanoseconds = (numerator + timer_input_hz - 1) / timer_input_hz;
    if (limit.count() <= 0) {
        return std::chrono::nanoseconds::zero();
    }
    if (nanoseconds >= Wide(static_cast<std::uint64_t>(limit.count()))) {
        return limit;
    }
    return std::chrono::nanoseconds(static_cast<std::int64_t>(nanoseconds));
}

std::uint32_t ticks_since_midnight(std::uint32_t seconds_since_midnight, std::uint32_t nanoseconds) {
    const Wide since_midnight_ns = Wide(seconds_since_midnight) * nanoseconds_per_second + nanoseconds;
    const Wide ticks = since_midnight_ns * timer_input_hz / (Wide(timer_clocks_per_tick) * nanoseconds_per_second);
    return static_cast<std::uint32_t>(std::min<Wide>(ticks, ticks_per_day - 1));
}

std::uint32_t local_ticks_since_midnight(std::chrono::system_clock::time_point moment) {
    const auto since_epoch = moment.time_since_epoch();
    const auto whole_seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - whole_seconds);
    const std::time_t seconds = static_cast<std::time_t>(whole_seconds.count());
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        return 0;
    }
    const int seconds_since_midnight = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return ticks_since_midnight(static_cast<std::uint32_t>(std::max(0, seconds_since_midnight)),
                                static_cast<std::uint32_t>(nanoseconds.count()));
}

}  // namespace quorvale
