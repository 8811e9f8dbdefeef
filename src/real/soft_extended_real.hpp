#pragma once

// The x87 extended real in software: sign, 15-bit biased exponent and a 64-bit significand
// with an explicit integer bit, every operation giving the bits the x87 gives with its
// precision control at 64 bits, rounding to nearest with ties to even, and every exception
// masked. Tiny results are denormalised with one rounding at their own precision, overflow
// gives an infinity, an invalid operation the x87's default NaN, and NaN operands travel as
// the x87 passes them on (quieted; of two NaNs the quiet one, else the larger significand).
//
// Normal finite operands take a short inline path; zeros, denormals, infinities, NaNs and
// results that leave the normal range go to out-of-line code that works the general case.

#include <bit>
#include <compare>
#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

namespace quorvale {

namespace soft_real_detail {

// The full 128-bit product of two 64-bit integers, in two halves. The portable form is kept
// beside the compiler's wide multiply so that it can be tested on every machine.
[[gnu::always_inline]] constexpr void multiply_wide_portable(std::uint64_t left, std::uint64_t right,
                                                             std::uint64_t& high, std::uint64_t& low) {
    const std::uint64_t left_low = left & 0xFFFF'FFFF, left_high = left >> 32;
    const std::uint64_t right_low = right & 0xFFFF'FFFF, right_high = right >> 32;
    // A factor with at most 32 significant bits at the top (a float's significand, such as
    // the orbit's step size, or a small integer) makes two of the four products zero.
    if (right_low == 0 || left_low == 0) {
        const std::uint64_t short_high = right_low == 0 ? right_high : left_high;
        const std::uint64_t long_low = right_low == 0 ? left_low : right_low;
        const std::uint64_t long_high = right_low == 0 ? left_high : right_high;
        const std::uint64_t below = long_low * short_high;
        low = below << 32;
        high = long_high * short_high + (below >> 32);
        return;
    }
    const std::uint64_t low_low = left_low * right_low;
    // Neither sum of a 32 x 32-bit product and a 32-bit carry can overflow.
    const std::uint64_t cross = left_high * right_low + (low_low >> 32);
    const std::uint64_t cross_again = left_low * right_high + (cross & 0xFFFF'FFFF);
    low = (cross_again << 32) | (low_low & 0xFFFF'FFFF);
    high = left_high * right_high + (cross >> 32) + (cross_again >> 32);
}

// WebAssembly has no wide multiply: its compilers make every 128-bit product a call to
// __multi3, which passes its halves through memory. Four 32 x 32 -> 64-bit products inline
// are faster there.
[[gnu::always_inline]] constexpr void multiply_wide(std::uint64_t left, std::uint64_t right, std::uint64_t& high,
                                                    std::uint64_t& low) {
#if defined(__SIZEOF_INT128__) && !defined(__wasm__)
    const unsigned __int128 product = static_cast<unsigned __int128>(left) * right;
    high = static_cast<std::uint64_t>(product >> 64);
    low = static_cast<std::uint64_t>(product);
#else
    multiply_wide_portable(left, right, high, low);
#endif
}

// Shifts the 128-bit value high:low right by `count` bits, keeping a 1 in the lowest bit when
// any bit that falls off is set, so that the rounding still sees it.
constexpr void shift_right_sticky(std::uint64_t& high, std::uint64_t& low, int count) {
    if (count <= 0) {
        return;
    }
    if (count >= 128) {
        low = (high | low) != 0;
        high = 0;
    } else if (count >= 64) {
        const bool lost = low != 0 || (count > 64 && (high << (128 - count)) != 0);
        low = (count == 64 ? high : high >> (count - 64)) | lost;
        high = 0;
    } else {
        const bool lost = (low << (64 - count)) != 0;
        low = (low >> count) | (high << (64 - count)) | lost;
        high >>= count;
    }
}

constexpr void shift_left(std::uint64_t& high, std::uint64_t& low, int count) {
    if (count <= 0) {
        return;
    }
    if (count >= 64) {
        high = low << (count - 64);
        low = 0;
    } else {
        high = (high << count) | (low >> (64 - count));
        low <<= count;
    }
}

// The quotient of two significands in [2^63, 2^64), which lies in (1/2, 2), times 2^127:
// high:low with the lowest bit set when the division leaves a remainder.
constexpr void divide_significands_portable(std::uint64_t dividend, std::uint64_t divisor, std::uint64_t& high,
                                            std::uint64_t& low) {
    std::uint64_t remainder = dividend;
    bool remainder_carry = false;  // the remainder's bit 64
    const auto next_bit = [&] {
        const bool fits = remainder_carry || remainder >= divisor;
        if (fits) {
            remainder -= divisor;
        }
        remainder_carry = (remainder >> 63) != 0;
        remainder <<= 1;
        return static_cast<std::uint64_t>(fits);
    };
    // 64 bits from the 2^0 place, then three more and whether anything remains.
    high = 0;
    for (int bit = 0; bit < 64; ++bit) {
        high = (high << 1) | next_bit();
    }
    std::uint64_t extra = 0;
    for (int bit = 0; bit < 3; ++bit) {
        extra = (extra << 1) | next_bit();
    }
    low = (extra << 61) | static_cast<std::uint64_t>(remainder_carry || remainder != 0);
}

constexpr void divide_significands(std::uint64_t dividend, std::uint64_t divisor, std::uint64_t& high,
                                   std::uint64_t& low) {
#if defined(__SIZEOF_INT128__)
    // Two divisions of 128 by 64 bits: dividend x 2^63 / divisor has at most 64 bits, and
    // its remainder x 2^64 / divisor gives the next 64.
    const unsigned __int128 first = static_cast<unsigned __int128>(dividend) << 63;
    high = static_cast<std::uint64_t>(first / divisor);
    const std::uint64_t remainder = static_cast<std::uint64_t>(first % divisor);
    const unsigned __int128 second = static_cast<unsigned __int128>(remainder) << 64;
    low = static_cast<std::uint64_t>(second / divisor);
    low |= static_cast<std::uint64_t>(second % divisor != 0);
#else
    divide_significands_portable(dividend, divisor, high, low);
#endif
}

constexpr int leading_zeros(std::uint64_t high, std::uint64_t low) {
    return high != 0 ? std::countl_zero(high) : 64 + std::countl_zero(low);
}

}  // namespace soft_real_detail

class SoftExtendedReal {
public:
    static constexpr std::uint16_t sign_bit = 0x8000;
    static constexpr std::uint16_t exponent_mask = 0x7FFF;
    static constexpr std::int32_t exponent_bias = 16383;
    static constexpr std::uint64_t integer_bit = std::uint64_t{1} << 63;
    static constexpr std::uint64_t quiet_bit = std::uint64_t{1} << 62;

    SoftExtendedReal() = default;

    // Integers of up to 64 bits are exact in the 64-bit significand.
    template <std::integral Integer>
    constexpr SoftExtendedReal(Integer value)  // NOLINT: converts implicitly, as a long double does
        : SoftExtendedReal(from_integer(is_negative(value), magnitude_of(value))) {}

    // Single and double values widen exactly; a signalling NaN arrives quieted, as the x87's
    // load gives it. (__builtin_bit_cast, since not every library this builds with has
    // std::bit_cast yet.)
    constexpr SoftExtendedReal(float value)  // NOLINT
        : SoftExtendedReal(from_binary(__builtin_bit_cast(std::uint32_t, value), 23, 8)) {}
    constexpr SoftExtendedReal(double value)  // NOLINT
        : SoftExtendedReal(from_binary(__builtin_bit_cast(std::uint64_t, value), 52, 11)) {}

    // The value with this sign and exponent word and this significand, in the x87's memory
    // layout (bytes 0-7 the significand, bytes 8-9 sign and exponent).
    static constexpr SoftExtendedReal from_parts(std::uint16_t sign_exponent, std::uint64_t significand) {
        SoftExtendedReal result;
        result.significand_ = significand;
        result.sign_exponent_ = sign_exponent;
        return result;
    }
    constexpr std::uint64_t significand() const { return significand_; }
    constexpr std::uint16_t sign_exponent() const { return sign_exponent_; }

    // The default NaN of an invalid operation: negative, quiet, with no payload.
    static constexpr SoftExtendedReal default_nan() { return from_parts(0xFFFF, integer_bit | quiet_bit); }

    // Rounds the exact value (high:low) x 2^exponent to the extended format. The lowest bit
    // of low may stand for any number of nonzero bits below it (a sticky bit), as long as at
    // least two bits lie between it and the rounding point.
    static constexpr SoftExtendedReal round_and_pack(std::uint16_t sign, std::int32_t exponent, std::uint64_t high,
                                                     std::uint64_t low) {
        if ((high | low) == 0) {
            return from_parts(sign, 0);
        }
        const int shift = soft_real_detail::leading_zeros(high, low);
        soft_real_detail::shift_left(high, low, shift);
        // high:low now lies in [2^127, 2^128), and the value in [2^(exponent - shift + 127), ...).
        std::int32_t field = exponent - shift + 127 + exponent_bias;
        if (field <= 0) {
            // Denormal: the significand counts units of 2^-16445, so it loses 1 - field more bits.
            soft_real_detail::shift_right_sticky(high, low, 1 - field);
            field = 0;
        }
        const std::uint64_t increment = (low >> 63) & (((low << 1) != 0) | high);
        high += increment;
        if (increment != 0 && high == 0) {
            // Rounded up into the next binade.
            high = integer_bit;
            field += 1;
        } else if (field == 0 && (high & integer_bit) != 0) {
            // A denormal rounded up to the smallest normal value.
            field = 1;
        }
        if (field >= exponent_mask) {
            return from_parts(sign | exponent_mask, integer_bit);
        }
        return from_parts(static_cast<std::uint16_t>(sign | field), high);
    }

    [[gnu::always_inline]] friend constexpr SoftExtendedReal operator-(SoftExtendedReal value) {
        return from_parts(value.sign_exponent_ ^ sign_bit, value.significand_);
    }

    [[gnu::always_inline]] friend constexpr SoftExtendedReal operator*(SoftExtendedReal left, SoftExtendedReal right) {
        const std::uint32_t left_field = left.sign_exponent_ & exponent_mask;
        const std::uint32_t right_field = right.sign_exponent_ & exponent_mask;
        if (left_field - 1 < exponent_mask - 1 && right_field - 1 < exponent_mask - 1 &&
            static_cast<std::int64_t>(left.significand_ & right.significand_) < 0) [[likely]] {
            std::uint64_t high = 0, low = 0;
            soft_real_detail::multiply_wide(left.significand_, right.significand_, high, low);
            // The product of two significands in [2^63, 2^64) lies in [2^126, 2^128): at most
            // one shift normalises it. Both roundings are worked out side by side and the
            // right one picked, so that the product's top bit is needed only at the end.
            const bool top = (high >> 63) != 0;
            const std::uint64_t shifted = (high << 1) | (low >> 63);
            const std::uint64_t rounded_top = high + ((low >> 63) & (((low << 1) != 0) | high));
            const std::uint64_t rounded_shifted = shifted + ((low >> 62) & 1 & (((low << 2) != 0) | (low >> 63)));
            const std::uint64_t significand = top ? rounded_top : rounded_shifted;
            const std::uint32_t field = left_field + right_field + top - exponent_bias;
            // A significand of all ones that rounds up wraps to zero; it and results outside
            // the normal range go the general way.
            if (field - 1 < exponent_mask - 1 && significand != 0) [[likely]] {
                return from_parts(
                    static_cast<std::uint16_t>(((left.sign_exponent_ ^ right.sign_exponent_) & sign_bit) | field),
                    significand);
            }
        }
        return multiply_general(left, right);
    }

    [[gnu::always_inline]] friend constexpr SoftExtendedReal operator+(SoftExtendedReal left, SoftExtendedReal right) {
        return add(left, right, 0);
    }
    [[gnu::always_inline]] friend constexpr SoftExtendedReal operator-(SoftExtendedReal left, SoftExtendedReal right) {
        return add(left, right, sign_bit);
    }

    friend constexpr SoftExtendedReal operator/(SoftExtendedReal left, SoftExtendedReal right) {
        return divide_general(left, right);
    }

    constexpr SoftExtendedReal& operator+=(SoftExtendedReal other) { return *this = *this + other; }
    constexpr SoftExtendedReal& operator-=(SoftExtendedReal other) { return *this = *this - other; }
    constexpr SoftExtendedReal& operator*=(SoftExtendedReal other) { return *this = *this * other; }
    constexpr SoftExtendedReal& operator/=(SoftExtendedReal other) { return *this = *this / other; }

    // Comparisons as the x87's: a NaN (or an encoding the x87 does not support) is unordered
    // with everything, itself included, and the two zeros are equal.
    friend constexpr std::partial_ordering operator<=>(SoftExtendedReal left, SoftExtendedReal right) {
        if (!left.is_number() || !right.is_number()) {
            return std::partial_ordering::unordered;
        }
        const bool left_zero = left.significand_ == 0, right_zero = right.significand_ == 0;
        if (left_zero && right_zero) {
            return std::partial_ordering::equivalent;
        }
        const bool left_negative = (left.sign_exponent_ & sign_bit) != 0 && !left_zero;
        const bool right_negative = (right.sign_exponent_ & sign_bit) != 0 && !right_zero;
        if (left_negative != right_negative) {
            return left_negative ? std::partial_ordering::less : std::partial_ordering::greater;
        }
        // Magnitudes order as (exponent, significand), denormals with the exponent of 1.
        const std::int32_t left_scale = left.scale(), right_scale = right.scale();
        if (left_scale == right_scale && left.significand_ == right.significand_) {
            return std::partial_ordering::equivalent;
        }
        const bool left_smaller =
            left_scale != right_scale ? left_scale < right_scale : left.significand_ < right.significand_;
        return left_smaller != left_negative ? std::partial_ordering::less : std::partial_ordering::greater;
    }
    friend constexpr bool operator==(SoftExtendedReal left, SoftExtendedReal right) { return (left <=> right) == 0; }

    // Neither an infinity nor a NaN nor an encoding the x87 refuses.
    [[gnu::always_inline]] constexpr bool is_finite() const {
        const std::uint32_t field = sign_exponent_ & exponent_mask;
        return field != exponent_mask && (field == 0 || (significand_ & integer_bit) != 0);
    }

    // The largest integer not above the value (frndint rounding down). NaNs come back quieted.
    constexpr SoftExtendedReal floor() const;

    // The value rounded to an integer, ties to even, as fistp stores it to 64 bits: a NaN, an
    // infinity or a value out of the 64-bit range gives the integer indefinite, -2^63.
    [[gnu::always_inline]] constexpr std::int64_t round_to_int64() const {
        // Values from 1 up to 2^63 in magnitude: the integer part is a shift of the
        // significand, and the bits shifted out decide the rounding.
        const std::uint32_t field = sign_exponent_ & exponent_mask;
        const std::uint32_t shift = exponent_bias + 63 - field;
        if (shift - 1 < 63 && static_cast<std::int64_t>(significand_) < 0) [[likely]] {
            const std::uint64_t whole = significand_ >> shift;
            const std::uint64_t fraction = significand_ << (64 - shift);
            const std::uint64_t rounded = whole + ((fraction >> 63) & (((fraction << 1) != 0) | whole));
            if ((rounded >> 63) == 0) [[likely]] {
                const std::uint64_t negative = std::uint64_t{0} - (sign_exponent_ >> 15);
                return static_cast<std::int64_t>((rounded ^ negative) - negative);
            }
        }
        return round_to_int64_general();
    }

private:
    constexpr std::int64_t round_to_int64_general() const;

    enum class Kind { finite, infinity, quiet_nan, signaling_nan, unsupported };

    constexpr Kind kind() const {
        const std::uint32_t field = sign_exponent_ & exponent_mask;
        const bool integer = (significand_ & integer_bit) != 0;
        if (field == 0) {
            return Kind::finite;  // zero, denormal or pseudo-denormal
        }
        if (!integer) {
            return Kind::unsupported;  // unnormal, pseudo-infinity, pseudo-NaN
        }
        if (field != exponent_mask) {
            return Kind::finite;
        }
        if ((significand_ << 1) == 0) {
            return Kind::infinity;
        }
        return (significand_ & quiet_bit) != 0 ? Kind::quiet_nan : Kind::signaling_nan;
    }
    constexpr bool is_number() const {
        const Kind value_kind = kind();
        return value_kind == Kind::finite || value_kind == Kind::infinity;
    }
    // A finite value is significand x 2^scale: denormals share the exponent field 1.
    constexpr std::int32_t scale() const {
        const std::int32_t field = sign_exponent_ & exponent_mask;
        return (field == 0 ? 1 : field) - exponent_bias - 63;
    }
    constexpr std::uint16_t sign() const { return sign_exponent_ & sign_bit; }

    static constexpr SoftExtendedReal quieted(SoftExtendedReal value) {
        return from_parts(value.sign_exponent_, value.significand_ | quiet_bit);
    }

    // The result of an operation with at least one NaN or unsupported operand.
    static constexpr SoftExtendedReal propagate_nan(SoftExtendedReal left, SoftExtendedReal right) {
        const Kind left_kind = left.kind(), right_kind = right.kind();
        if (left_kind == Kind::unsupported || right_kind == Kind::unsupported) {
            return default_nan();
        }
        const bool left_nan = left_kind == Kind::quiet_nan || left_kind == Kind::signaling_nan;
        const bool right_nan = right_kind == Kind::quiet_nan || right_kind == Kind::signaling_nan;
        if (left_nan && right_nan) {
            if (left_kind != right_kind) {
                return left_kind == Kind::quiet_nan ? left : right;
            }
            // Of two NaNs of one kind the larger significand wins; on a tie, the positive one.
            const std::uint64_t left_payload = left.significand_ | quiet_bit;
            const std::uint64_t right_payload = right.significand_ | quiet_bit;
            if (left_payload != right_payload) {
                return quieted(right_payload > left_payload ? right : left);
            }
            return quieted(left.sign() == 0 ? left : right);
        }
        return quieted(left_nan ? left : right);
    }

    template <std::integral Integer>
    static constexpr bool is_negative(Integer value) {
        if constexpr (std::is_signed_v<Integer>) {
            return value < 0;
        } else {
            return false;
        }
    }
    template <std::integral Integer>
    static constexpr std::uint64_t magnitude_of(Integer value) {
        const std::uint64_t bits = static_cast<std::uint64_t>(value);
        return is_negative(value) ? std::uint64_t{0} - bits : bits;
    }

    static constexpr SoftExtendedReal from_integer(bool negative, std::uint64_t magnitude) {
        if (magnitude == 0) {
            return from_parts(0, 0);
        }
        const int shift = std::countl_zero(magnitude);
        return from_parts(static_cast<std::uint16_t>((negative ? sign_bit : 0) | (exponent_bias + 63 - shift)),
                          magnitude << shift);
    }

    static constexpr SoftExtendedReal from_binary(std::uint64_t bits, int fraction_bits, int exponent_bits) {
        const std::uint16_t sign = ((bits >> (fraction_bits + exponent_bits)) & 1) != 0 ? sign_bit : 0;
        const std::int32_t field = static_cast<std::int32_t>((bits >> fraction_bits) & ((1u << exponent_bits) - 1));
        const std::uint64_t fraction = bits & ((std::uint64_t{1} << fraction_bits) - 1);
        const std::int32_t all_ones = (1 << exponent_bits) - 1;
        const std::int32_t bias = all_ones >> 1;
        if (field == all_ones) {
            const std::uint64_t significand = integer_bit | (fraction << (63 - fraction_bits));
            return from_parts(sign | exponent_mask, fraction == 0 ? significand : significand | quiet_bit);
        }
        if (field == 0) {
            if (fraction == 0) {
                return from_parts(sign, 0);
            }
            const int shift = std::countl_zero(fraction);
            // fraction x 2^(1 - bias - fraction_bits), normalised.
            return from_parts(
                static_cast<std::uint16_t>(sign | (exponent_bias + 1 - bias - fraction_bits + 63 - shift)),
                fraction << shift);
        }
        return from_parts(static_cast<std::uint16_t>(sign | (field - bias + exponent_bias)),
                          integer_bit | (fraction << (63 - fraction_bits)));
    }

    [[gnu::always_inline]] static constexpr SoftExtendedReal add(SoftExtendedReal left, SoftExtendedReal right,
                                                                 std::uint16_t negate_right) {
        const std::uint32_t left_field = left.sign_exponent_ & exponent_mask;
        const std::uint32_t right_field = right.sign_exponent_ & exponent_mask;
        if (left_field - 1 < exponent_mask - 1 && right_field - 1 < exponent_mask - 1 &&
            static_cast<std::int64_t>(left.significand_ & right.significand_) < 0) [[likely]] {
            // The larger magnitude first.
            const bool swap =
                right_field > left_field || (right_field == left_field && right.significand_ > left.significand_);
            const std::uint16_t left_sign = left.sign_exponent_ & sign_bit;
            const std::uint16_t right_sign = (right.sign_exponent_ ^ negate_right) & sign_bit;
            const std::uint32_t big_field = swap ? right_field : left_field;
            const std::uint32_t small_field = swap ? left_field : right_field;
            const std::uint64_t big = swap ? right.significand_ : left.significand_;
            const std::uint64_t small = swap ? left.significand_ : right.significand_;
            const std::uint16_t sign = swap ? right_sign : left_sign;
            const std::uint32_t distance = big_field - small_field;
            if (distance < 64) [[likely]] {
                const std::uint64_t small_high = small >> distance;
                const std::uint64_t small_low = (small << (63 - distance)) << 1;
                std::uint64_t significand = 0;
                std::uint32_t field = big_field;
                if (left_sign == right_sign) {
                    // A sum either stays in the binade of the larger operand or carries one
                    // place out of it; both roundings are worked out and the right one picked.
                    const std::uint64_t high = big + small_high;
                    const bool carried = high < big;
                    const std::uint64_t stays = high + ((small_low >> 63) & (((small_low << 1) != 0) | high));
                    const std::uint64_t halved = (high >> 1) | integer_bit;
                    const std::uint64_t moves = halved + (high & 1 & ((small_low != 0) | halved));
                    significand = carried ? moves : stays;
                    field += carried;
                } else {
                    const std::uint64_t low = 0 - small_low;
                    std::uint64_t high = big - small_high - (small_low != 0);
                    if (high == 0) [[unlikely]] {
                        return add_general(left, right, negate_right);
                    }
                    const int shift = std::countl_zero(high);
                    high = (high << shift) | ((low >> 1) >> (63 - shift));
                    const std::uint64_t normalised_low = low << shift;
                    significand = high + ((normalised_low >> 63) & (((normalised_low << 1) != 0) | high));
                    field -= static_cast<std::uint32_t>(shift);
                }
                // A significand of all ones that rounds up wraps to zero; it and results
                // outside the normal range go the general way.
                if (field - 1 < exponent_mask - 1 && significand != 0) [[likely]] {
                    return from_parts(static_cast<std::uint16_t>(sign | field), significand);
                }
            }
        }
        return add_general(left, right, negate_right);
    }

    [[gnu::noinline]] static constexpr SoftExtendedReal add_general(SoftExtendedReal left, SoftExtendedReal right,
                                                                    std::uint16_t negate_right) {
        const Kind left_kind = left.kind(), right_kind = right.kind();
        if ((left_kind != Kind::finite && left_kind != Kind::infinity) ||
            (right_kind != Kind::finite && right_kind != Kind::infinity)) {
            return propagate_nan(left, right);
        }
        const std::uint16_t left_sign = left.sign();
        const std::uint16_t right_sign = (right.sign_exponent_ ^ negate_right) & sign_bit;
        if (left_kind == Kind::infinity || right_kind == Kind::infinity) {
            if (left_kind == right_kind) {
                return left_sign == right_sign ? left : default_nan();
            }
            return left_kind == Kind::infinity ? left : from_parts(right_sign | exponent_mask, integer_bit);
        }
        if (left.significand_ == 0 && right.significand_ == 0) {
            return from_parts(left_sign & right_sign, 0);
        }
        // Both finite. Work in a frame with 62 bits below the larger operand's last place.
        std::int32_t big_scale = left.scale(), small_scale = right.scale();
        std::uint64_t big = left.significand_, small = right.significand_;
        std::uint16_t big_sign = left_sign, small_sign = right_sign;
        if (big == 0 || (small != 0 && small_scale > big_scale)) {
            std::swap(big_scale, small_scale);
            std::swap(big, small);
            std::swap(big_sign, small_sign);
        }
        std::uint64_t high = big >> 2, low = big << 62;
        std::uint64_t small_high = small >> 2, small_low = small << 62;
        if (small != 0) {
            soft_real_detail::shift_right_sticky(small_high, small_low, big_scale - small_scale);
        }
        std::uint16_t sign = big_sign;
        if (big_sign == small_sign) {
            low += small_low;
            high += small_high + (low < small_low);
        } else {
            if (small_high > high || (small_high == high && small_low > low)) {
                std::swap(high, small_high);
                std::swap(low, small_low);
                sign = small_sign;
            }
            const bool borrow = low < small_low;
            low -= small_low;
            high -= small_high + borrow;
            if ((high | low) == 0) {
                return from_parts(0, 0);
            }
        }
        return round_and_pack(sign, big_scale - 62, high, low);
    }
    [[gnu::noinline]] static constexpr SoftExtendedReal multiply_general(SoftExtendedReal left,
                                                                         SoftExtendedReal right) {
        const Kind left_kind = left.kind(), right_kind = right.kind();
        if ((left_kind != Kind::finite && left_kind != Kind::infinity) ||
            (right_kind != Kind::finite && right_kind != Kind::infinity)) {
            return propagate_nan(left, right);
        }
        const std::uint16_t sign = (left.sign_exponent_ ^ right.sign_exponent_) & sign_bit;
        if (left_kind == Kind::infinity || right_kind == Kind::infinity) {
            if ((left_kind == Kind::finite && left.significand_ == 0) ||
                (right_kind == Kind::finite && right.significand_ == 0)) {
                return default_nan();
            }
            return from_parts(sign | exponent_mask, integer_bit);
        }
        std::uint64_t high = 0, low = 0;
        soft_real_detail::multiply_wide(left.significand_, right.significand_, high, low);
        return round_and_pack(sign, left.scale() + right.scale(), high, low);
    }
    [[gnu::noinline]] static constexpr SoftExtendedReal divide_general(SoftExtendedReal left, SoftExtendedReal right) {
        const Kind left_kind = left.kind(), right_kind = right.kind();
        if ((left_kind != Kind::finite && left_kind != Kind::infinity) ||
            (right_kind != Kind::finite && right_kind != Kind::infinity)) {
            return propagate_nan(left, right);
        }
        const std::uint16_t sign = (left.sign_exponent_ ^ right.sign_exponent_) & sign_bit;
        const bool left_zero = left_kind == Kind::finite && left.significand_ == 0;
        const bool right_zero = right_kind == Kind::finite && right.significand_ == 0;
        if (left_kind == Kind::infinity) {
            return right_kind == Kind::infinity ? default_nan() : from_parts(sign | exponent_mask, integer_bit);
        }
        if (right_kind == Kind::infinity) {
            return from_parts(sign, 0);
        }
        if (right_zero) {
            return left_zero ? default_nan() : from_parts(sign | exponent_mask, integer_bit);
        }
        if (left_zero) {
            return from_parts(sign, 0);
        }
        // Both nonzero and finite: normalise, then divide.
        const int left_shift = std::countl_zero(left.significand_);
        const int right_shift = std::countl_zero(right.significand_);
        const std::uint64_t dividend = left.significand_ << left_shift;
        const std::uint64_t divisor = right.significand_ << right_shift;
        std::uint64_t high = 0, low = 0;
        soft_real_detail::divide_significands(dividend, divisor, high, low);
        const std::int32_t exponent = (left.scale() - left_shift) - (right.scale() - right_shift) - 127;
        return round_and_pack(sign, exponent, high, low);
    }

    std::uint64_t significand_;
    std::uint16_t sign_exponent_;
};

constexpr SoftExtendedReal SoftExtendedReal::floor() const {
    const Kind value_kind = kind();
    if (value_kind == Kind::unsupported) {
        return default_nan();
    }
    if (value_kind == Kind::quiet_nan || value_kind == Kind::signaling_nan) {
        return quieted(*this);
    }
    if (value_kind == Kind::infinity || significand_ == 0) {
        return *this;
    }
    const std::int32_t field = sign_exponent_ & exponent_mask;
    const bool negative = sign() != 0;
    const std::int32_t unbiased = field - exponent_bias;
    if (unbiased >= 63) {
        return *this;
    }
    if (unbiased < 0) {
        return negative ? from_parts(sign_bit | exponent_bias, integer_bit) : from_parts(0, 0);
    }
    const std::uint64_t fraction_mask = ~std::uint64_t{0} >> (unbiased + 1);
    const std::uint64_t whole = significand_ & ~fraction_mask;
    if ((significand_ & fraction_mask) == 0 || !negative) {
        return from_parts(sign_exponent_, whole);
    }
    // A negative value with a fraction goes down to the next integer, which may need one
    // more bit.
    const std::uint64_t unit = fraction_mask + 1;
    const std::uint64_t next = whole + unit;
    if (next == 0) {
        return from_parts(static_cast<std::uint16_t>(sign_exponent_ + 1), integer_bit);
    }
    return from_parts(sign_exponent_, next);
}

constexpr std::int64_t SoftExtendedReal::round_to_int64_general() const {
    constexpr std::int64_t indefinite = std::numeric_limits<std::int64_t>::min();
    if (kind() != Kind::finite) {
        return indefinite;
    }
    const std::int32_t unbiased = scale() + 63;  // the exponent of the significand's top bit
    const bool negative = sign() != 0;
    if (significand_ == 0 || unbiased < -1) {
        return 0;  // below one half
    }
    if (unbiased >= 64) {
        return indefinite;
    }
    // integer.fraction with 64 fraction bits.
    std::uint64_t integer = 0, fraction = 0;
    const int integer_bits = unbiased + 1;  // 0 to 64
    if (integer_bits == 0) {
        fraction = significand_;
    } else if (integer_bits == 64) {
        integer = significand_;
    } else {
        integer = significand_ >> (64 - integer_bits);
        fraction = significand_ << integer_bits;
    }
    constexpr std::uint64_t half = std::uint64_t{1} << 63;
    if (fraction > half || (fraction == half && (integer & 1) != 0)) {
        integer += 1;
        if (integer == 0) {
            return indefinite;
        }
    }
    if (negative) {
        return integer > half ? indefinite : static_cast<std::int64_t>(0 - integer);
    }
    return integer >= half ? indefinite : static_cast<std::int64_t>(integer);
}

}  // namespace quorvale

template <>
struct std::numeric_limits<quorvale::SoftExtendedReal> {
private:
    using Soft = quorvale::SoftExtendedReal;

public:
    static constexpr bool is_specialized = true;
    static constexpr bool is_signed = true;
    static constexpr bool is_integer = false;
    static constexpr bool is_exact = false;
    static constexpr bool has_infinity = true;
    static constexpr bool has_quiet_NaN = true;
    static constexpr bool has_signaling_NaN = true;
    static constexpr std::float_denorm_style has_denorm = std::denorm_present;
    static constexpr bool has_denorm_loss = false;
    static constexpr std::float_round_style round_style = std::round_to_nearest;
    static constexpr bool is_iec559 = true;
    static constexpr bool is_bounded = true;
    static constexpr bool is_modulo = false;
    static constexpr int digits = 64;
    static constexpr int digits10 = 18;
    static constexpr int max_digits10 = 21;
    static constexpr int radix = 2;
    static constexpr int min_exponent = -16381;
    static constexpr int min_exponent10 = -4931;
    static constexpr int max_exponent = 16384;
    static constexpr int max_exponent10 = 4932;
    static constexpr bool traps = false;
    static constexpr bool tinyness_before = false;

    static constexpr Soft min() noexcept { return Soft::from_parts(1, Soft::integer_bit); }
    static constexpr Soft max() noexcept { return Soft::from_parts(0x7FFE, ~std::uint64_t{0}); }
    static constexpr Soft lowest() noexcept { return Soft::from_parts(0xFFFE, ~std::uint64_t{0}); }
    static constexpr Soft epsilon() noexcept { return Soft::from_parts(16383 - 63, Soft::integer_bit); }
    static constexpr Soft round_error() noexcept { return Soft::from_parts(16383 - 1, Soft::integer_bit); }
    static constexpr Soft infinity() noexcept { return Soft::from_parts(0x7FFF, Soft::integer_bit); }
    static constexpr Soft quiet_NaN() noexcept { return Soft::from_parts(0x7FFF, Soft::integer_bit | Soft::quiet_bit); }
    static constexpr Soft signaling_NaN() noexcept {
        return Soft::from_parts(0x7FFF, Soft::integer_bit | (Soft::quiet_bit >> 1));
    }
    static constexpr Soft denorm_min() noexcept { return Soft::from_parts(0, 1); }
};
