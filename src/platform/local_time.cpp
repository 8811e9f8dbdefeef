/*
 * Breaks a moment down into local calendar time and counts the wall clock's seconds from its
 * fields.
 */
#include "platform/local_time.hpp"

#include <algorithm>
#include <ctime>

namespace quorvale {

std::optional<std::uint32_t> local_seconds_since_midnight(std::chrono::system_clock::time_point moment) {
    const auto whole_seconds = std::chrono::floor<std::chrono::seconds>(moment.time_since_epoch());
    const std::time_t seconds = static_cast<std::time_t>(whole_seconds.count());
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        return std::nullopt;
    }
    // The clock reading, not elapsed time: 13:05:09 gives 46800 + 300 + 9 = 47109 even when
    // daylight saving changed that morning.
    return static_cast<std::uint32_t>(std::max(0, local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec));
}

}  // namespace quorvale
