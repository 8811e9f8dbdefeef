#include "host/common/host_clock.hpp"

#include <algorithm>
#include <optional>

#include "device/clock.hpp"
#include "platform/local_time.hpp"

namespace quorvale {

namespace {

// Exact in 64-bit integers on every processor (32-bit ones have no 128-bit type): each
// quotient is split where a product would leave 64 bits, and the parts are added exactly.
constexpr std::uint64_t nanoseconds_per_second = 1'000'000'000;
constexpr std::uint64_t nanoseconds_per_clock_unit = std::uint64_t{timer_clocks_per_unit} * nanoseconds_per_second;

}  // namespace

std::uint64_t tone_units_in(std::chrono::nanoseconds elapsed) {
    if (elapsed.count() <= 0) {
        return 0;
    }
    // floor(e x hz / d) = (e / d) x hz + floor((e % d) x hz / d); (e % d) x hz < 2^62.
    const auto count = static_cast<std::uint64_t>(elapsed.count());
    const std::uint64_t whole = count / nanoseconds_per_clock_unit;
    const std::uint64_t rest = count % nanoseconds_per_clock_unit;
    return whole * timer_input_hz + rest * timer_input_hz / nanoseconds_per_clock_unit;
}

std::chrono::nanoseconds time_for_tone_units(std::uint64_t units, std::chrono::nanoseconds limit) {
    if (limit.count() <= 0) {
        return std::chrono::nanoseconds::zero();
    }
    // ceil(u x d / hz) = (u / hz) x d + ceil((u % hz) x d / hz); (u % hz) x d < 2^62.
    const std::uint64_t whole = units / timer_input_hz;
    const std::uint64_t rest = units % timer_input_hz;
    const auto limit_count = static_cast<std::uint64_t>(limit.count());
    if (whole > limit_count / nanoseconds_per_clock_unit) {
        return limit;
    }
    const std::uint64_t nanoseconds =
        whole * nanoseconds_per_clock_unit + (rest * nanoseconds_per_clock_unit + timer_input_hz - 1) / timer_input_hz;
    if (nanoseconds >= limit_count) {
        return limit;
    }
    return std::chrono::nanoseconds(static_cast<std::int64_t>(nanoseconds));
}

std::uint32_t ticks_since_midnight(std::uint32_t seconds_since_midnight, std::uint32_t nanoseconds) {
    // (s x 10^9 + ns) x hz / (c x 10^9) = s x hz / c + ns x hz / (c x 10^9): the whole ticks of
    // the seconds, then what their remainder and the nanoseconds add (below 2^52).
    const std::uint64_t second_clocks = std::uint64_t{seconds_since_midnight} * timer_input_hz;
    const std::uint64_t whole = second_clocks / timer_clocks_per_tick;
    const std::uint64_t rest_clocks = second_clocks % timer_clocks_per_tick;
    const std::uint64_t rest = (rest_clocks * nanoseconds_per_second + std::uint64_t{nanoseconds} * timer_input_hz) /
                               (std::uint64_t{timer_clocks_per_tick} * nanoseconds_per_second);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(whole + rest, ticks_per_day - 1));
}

std::uint32_t local_ticks_since_midnight(std::chrono::system_clock::time_point moment) {
    const auto since_epoch = moment.time_since_epoch();
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
        since_epoch - std::chrono::floor<std::chrono::seconds>(since_epoch));
    const std::optional<std::uint32_t> seconds = local_seconds_since_midnight(moment);
    return seconds ? ticks_since_midnight(*seconds, static_cast<std::uint32_t>(nanoseconds.count())) : 0;
}

}  // namespace quorvale
