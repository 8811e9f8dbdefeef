#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace quorvale {

// The seconds since local midnight at `moment` (the system's time zone, its daylight saving
// time included), or nothing where the system cannot tell.
std::optional<std::uint32_t> local_seconds_since_midnight(std::chrono::system_clock::time_point moment);

}  // namespace quorvale
