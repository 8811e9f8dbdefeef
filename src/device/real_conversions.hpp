#pragma once

// The program's conversions of reals to integers, which stop the program with run-time
// error 6 when the integer cannot hold the value.

#include <cstdint>
#include <limits>

#include "device/run_time_error.hpp"
#include "platform/source_location.hpp"
#include "real/extended_real.hpp"

namespace quorvale {

// Rounds to the nearest integer, ties to even, and raises run-time error 6 when the result
// does not fit a 16-bit signed integer. A NaN or an infinity does not fit: it rounds to
// -2^63, which lies outside the range.
[[gnu::always_inline]] inline std::int16_t round_to_int16(Real value,
                                                          SourceLocation where = SourceLocation::current()) {
    const std::int64_t rounded = round_to_int64(value);
    if (rounded < -32768 || rounded > 32767) [[unlikely]] {
        run_time_error(error_overflow, where);
    }
    return static_cast<std::int16_t>(rounded);
}

// The same for a 32-bit signed integer (tone lengths, pause ticks).
[[gnu::always_inline]] inline std::int32_t round_to_int32(Real value,
                                                          SourceLocation where = SourceLocation::current()) {
    const std::int64_t rounded = round_to_int64(value);
    if (rounded < std::numeric_limits<std::int32_t>::min() || rounded > std::numeric_limits<std::int32_t>::max())
        [[unlikely]] {
        run_time_error(error_overflow, where);
    }
    return static_cast<std::int32_t>(rounded);
}

}  // namespace quorvale
