#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "device/run_time_error.hpp"
#include "platform/source_location.hpp"

namespace quorvale {

// Every real of the program is an x87 extended real: sign, 15-bit exponent and a 64-bit
// significand, each operation rounded to nearest with ties to even.
using Real = long double;
static_assert(std::numeric_limits<Real>::digits == 64, "Real must be the x87 80-bit extended format");
static_assert(std::numeric_limits<Real>::is_iec559);

// Constants written with decimals in the original program were single- or double-precision
// values; they are widened exactly, never rounded from the decimal text.
constexpr Real widen(float value) {
    return static_cast<Real>(value);
}
constexpr Real widen(double value) {
    return static_cast<Real>(value);
}

// Whether a real is finite. A finite value minus itself is exactly 0, and an infinity or a
// NaN gives a NaN, which is the one value unequal to itself. This needs neither a constant
// nor a second x87 register: std::isfinite compares with the largest finite value, an
// 80-bit load from memory that costs as much as the step's own operations when it runs
// after each of them.
[[gnu::always_inline]] inline bool is_finite(Real value) {
    const Real difference = value - value;
    return difference == difference;
}

// Rounds to the nearest integer, ties to even, and raises run-time error 6 when the result
// does not fit a 16-bit signed integer. A NaN or an infinity does not fit: lrintl gives
// LONG_MIN for them (one fistp with -fno-math-errno), which lies outside the range.
[[gnu::always_inline]] inline std::int16_t round_to_int16(Real value,
                                                          SourceLocation where = SourceLocation::current()) {
    const long rounded = std::lrintl(value);
    if (rounded < -32768 || rounded > 32767) [[unlikely]] {
        run_time_error(error_overflow, where);
    }
    return static_cast<std::int16_t>(rounded);
}

// The same for a 32-bit signed integer (tone lengths, pause ticks).
[[gnu::always_inline]] inline std::int32_t round_to_int32(Real value,
                                                          SourceLocation where = SourceLocation::current()) {
    const long rounded = std::lrintl(value);
    if (rounded < std::numeric_limits<std::int32_t>::min() || rounded > std::numeric_limits<std::int32_t>::max())
        [[unlikely]] {
        run_time_error(error_overflow, where);
    }
    return static_cast<std::int32_t>(rounded);
}

}  // namespace quorvale
