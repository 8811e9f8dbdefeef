#pragma once

// The one place that knows how the program's reals are made. Every real of the program is
// an x87 extended real: sign, 15-bit exponent and a 64-bit significand, each operation
// rounded to nearest with ties to even. Where the compiler's long double is that format
// (x86 with GCC or Clang) it is used as it is; everywhere else, and when the build asks for
// it with QUORVALE_SOFT_REAL, the software real gives the same bits.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "real/soft_extended_real.hpp"
#include "real/soft_real_literal.hpp"

// Both the significand's width and the exponent's range name the x87 format: no other
// long double (a double, IBM's double-double, binary128) has both.
#if !defined(QUORVALE_SOFT_REAL) && (defined(__x86_64__) || defined(__i386__)) && __LDBL_MANT_DIG__ == 64 && \
    __LDBL_MAX_EXP__ == 16384
#define QUORVALE_HARDWARE_REAL 1
#endif

namespace quorvale {

// The sign and exponent word and the significand of a real, as the x87 keeps them in memory.
struct RealParts {
    std::uint16_t sign_exponent;
    std::uint64_t significand;
    friend constexpr bool operator==(const RealParts&, const RealParts&) = default;
};

#if defined(QUORVALE_HARDWARE_REAL)

using Real = long double;
static_assert(std::numeric_limits<Real>::digits == 64 && std::numeric_limits<Real>::max_exponent == 16384,
              "the hardware real must be the x87 80-bit extended format");
inline constexpr bool real_is_hardware = true;

// Real literals: 2.7_real is the extended real nearest to 2.7, 0x1p-64_real is 2^-64.
constexpr Real operator""_real(long double value) {
    return value;
}
constexpr Real operator""_real(unsigned long long value) {
    return static_cast<Real>(value);
}

constexpr Real widen(float value) {
    return static_cast<Real>(value);
}
constexpr Real widen(double value) {
    return static_cast<Real>(value);
}

inline RealParts parts_of(Real value) {
    RealParts parts{};
    std::memcpy(&parts.significand, &value, sizeof parts.significand);
    std::memcpy(&parts.sign_exponent, reinterpret_cast<const unsigned char*>(&value) + sizeof parts.significand,
                sizeof parts.sign_exponent);
    return parts;
}

inline Real real_from_parts(std::uint16_t sign_exponent, std::uint64_t significand) {
    Real value = 0;
    std::memcpy(&value, &significand, sizeof significand);
    std::memcpy(reinterpret_cast<unsigned char*>(&value) + sizeof significand, &sign_exponent, sizeof sign_exponent);
    return value;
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

// The largest integer not above the value.
[[gnu::always_inline]] inline Real floor(Real value) {
    return std::floor(value);
}

// The value rounded to nearest, ties to even, as fistp stores it: NaNs, infinities and values
// beyond 64 bits give -2^63 (one fistp with -fno-math-errno).
[[gnu::always_inline]] inline std::int64_t round_to_int64(Real value) {
    return std::llrintl(value);
}

// Reads an 80-bit value at this place of the code and not where the compiler would move it.
[[gnu::always_inline]] inline Real read_here(const Real& value) {
    return *static_cast<const volatile Real*>(&value);
}

#else

using Real = SoftExtendedReal;
inline constexpr bool real_is_hardware = false;

consteval Real operator""_real(const char* text) {
    return soft_literal_detail::read_literal(text);
}

constexpr Real widen(float value) {
    return Real(value);
}
constexpr Real widen(double value) {
    return Real(value);
}

constexpr RealParts parts_of(Real value) {
    return {value.sign_exponent(), value.significand()};
}
constexpr Real real_from_parts(std::uint16_t sign_exponent, std::uint64_t significand) {
    return Real::from_parts(sign_exponent, significand);
}

[[gnu::always_inline]] constexpr bool is_finite(Real value) {
    return value.is_finite();
}
[[gnu::always_inline]] constexpr Real floor(Real value) {
    return value.floor();
}
[[gnu::always_inline]] constexpr std::int64_t round_to_int64(Real value) {
    return value.round_to_int64();
}
[[gnu::always_inline]] inline Real read_here(const Real& value) {
    return value;
}

#endif

// Whether two reals are the same bits (a NaN equals itself, +0 and -0 differ).
inline bool same_bits(Real left, Real right) {
    return parts_of(left) == parts_of(right);
}

}  // namespace quorvale
