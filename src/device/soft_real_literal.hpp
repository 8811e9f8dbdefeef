/*
 * Turns the spelling of a literal into two exact integers and divides them, so that rounding
 * happens in one place. The operator passes its text to read_literal, which gathers the digits in
 * a BigInteger, tracks the exponent apart from them and settles zeros and far out-of-range values
 * early. The rest goes to round_ratio, whose quotient is wider than the 64-bit significand and is
 * cut down by round_and_pack. As the operator is consteval, a throw reached on this path is a
 * compile error.
 */
#pragma once

// Numeric literals read into the software extended real at compile time, rounded once to
// nearest with ties to even as a compiler rounds a long double literal: decimal
// (`3.171574361_soft`, `1e-4940_soft`), hexadecimal (`0xc.90fdaa22168c235p-2_soft`) and
// integer literals. Decimal literals are worked exactly with big integers.

#include <array>
#include <cstdint>

#include "device/soft_extended_real.hpp"

namespace quorvale {

namespace soft_literal_detail {

// An unsigned integer of up to 19,200 bits, the size a literal down at the denormals needs
// with a few dozen digits (10^4990 has 16,577 bits) and the room the division shifts in.
class BigInteger {
public:
    static constexpr int capacity = 600;

    constexpr bool is_zero() const { return size_ == 0; }

    // One more than the position of the highest set bit: 10 is 1010 in binary and gives 4. Relies
    // on the top limb in use being nonzero.
    constexpr int bit_length() const {
        if (size_ == 0) {
            return 0;
        }
        return (size_ - 1) * 32 + 32 - std::countl_zero(limbs_[size_ - 1]);
    }

    constexpr bool bit(int index) const {
        const int limb = index / 32;
        return limb < size_ && ((limbs_[limb] >> (index % 32)) & 1) != 0;
    }

    // Appends a digit when factor is the number base. A product plus carry fits 64 bits, so one
    // extra limb is enough. On zero the loop does nothing and a nonzero addend becomes the first
    // limb. The factor must not be zero, because nothing is trimmed here.
    constexpr void multiply_add(std::uint32_t factor, std::uint32_t addend) {
        std::uint64_t carry = addend;
        for (int index = 0; index < size_; ++index) {
            const std::uint64_t product = std::uint64_t{limbs_[index]} * factor + carry;
            limbs_[index] = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
        if (carry != 0) {
            push(static_cast<std::uint32_t>(carry));
        }
    }

    constexpr void shift_left(int count) {
        if (size_ == 0 || count == 0) {
            return;
        }
        const int limbs = count / 32, bits = count % 32;
        const int new_size = size_ + limbs + 1;
        check_room(new_size);
        // Works from the top down, since each limb is built from old limbs at or below its own
        // place.
        for (int index = new_size - 1; index >= 0; --index) {
            const int source = index - limbs;
            const std::uint32_t upper = source >= 0 && source < size_ ? limbs_[source] : 0;
            const std::uint32_t lower = source - 1 >= 0 && source - 1 < size_ ? limbs_[source - 1] : 0;
            // Shifting a 32-bit limb by 32 is undefined, so whole-limb shifts skip the merge.
            limbs_[index] = bits == 0 ? upper : (upper << bits) | (lower >> (32 - bits));
        }
        size_ = new_size;
        trim();
    }

    constexpr void shift_right_one() {
        for (int index = 0; index < size_; ++index) {
            const std::uint32_t upper = index + 1 < size_ ? limbs_[index + 1] : 0;
            limbs_[index] = (limbs_[index] >> 1) | (upper << 31);
        }
        trim();
    }

    // Comparing sizes first is valid only because neither number keeps leading zero limbs.
    constexpr bool at_least(const BigInteger& other) const {
        if (size_ != other.size_) {
            return size_ > other.size_;
        }
        for (int index = size_ - 1; index >= 0; --index) {
            if (limbs_[index] != other.limbs_[index]) {
                return limbs_[index] > other.limbs_[index];
            }
        }
        return true;
    }

    // Requires *this >= other.
    constexpr void subtract(const BigInteger& other) {
        std::int64_t borrow = 0;
        for (int index = 0; index < size_; ++index) {
            const std::int64_t difference =
                std::int64_t{limbs_[index]} - (index < other.size_ ? other.limbs_[index] : 0) - borrow;
            // For limbs 0 - 1 the difference is -1: the borrow becomes 1 and the stored limb
            // 0xFFFFFFFF.
            borrow = difference < 0;
            limbs_[index] = static_cast<std::uint32_t>(difference + (borrow << 32));
        }
        trim();
    }

private:
    constexpr void check_room(int size) const {
        if (size > capacity) {
            throw "numeric literal out of the range the software real reads";
        }
    }
    constexpr void push(std::uint32_t limb) {
        check_room(size_ + 1);
        limbs_[size_++] = limb;
    }
    constexpr void trim() {
        while (size_ > 0 && limbs_[size_ - 1] == 0) {
            --size_;
        }
    }

    // Least significant limb first; size_ counts the limbs in use, and zero is the number with
    // none.
    std::array<std::uint32_t, capacity> limbs_{};
    int size_ = 0;
};

constexpr int digit_value(char character) {
    if (character >= '0' && character <= '9') {
        return character - '0';
    }
    if (character >= 'a' && character <= 'f') {
        return character - 'a' + 10;
    }
    if (character >= 'A' && character <= 'F') {
        return character - 'A' + 10;
    }
    return -1;
}

// Advances the caller's pointer past the exponent and leaves it on the first character that does
// not belong, so that read_literal can reject trailing text.
constexpr int read_exponent(const char*& text) {
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    int value = 0;
    bool any = false;
    for (; *text != '\0'; ++text) {
        if (*text == '\'') {
            continue;
        }
        const int digit = digit_value(*text);
        if (digit < 0 || digit > 9) {
            break;
        }
        any = true;
        // Stops growing once above 100,000, so a very long exponent cannot overflow int.
        value = value > 100'000 ? value : value * 10 + digit;
    }
    if (!any) {
        throw "numeric literal without exponent digits";
    }
    return negative ? -value : value;
}

// The value numerator / denominator x 2^binary_exponent, rounded once.
constexpr SoftExtendedReal round_ratio(BigInteger numerator, BigInteger denominator, std::int32_t binary_exponent) {
    if (numerator.is_zero()) {
        return SoftExtendedReal::from_parts(0, 0);
    }
    // Scale so that the quotient has 126 or 127 bits: numerator x 2^shift / denominator.
    const int shift = denominator.bit_length() - numerator.bit_length() + 126;
    // Only one side is scaled, as shift_left takes no negative count. For 1/10 the bit lengths are
    // 1 and 4, so shift is 129 and 2^129 / 10 has 126 bits.
    if (shift > 0) {
        numerator.shift_left(shift);
    } else {
        denominator.shift_left(-shift);
    }
    // Lines the denominator up with quotient bit 126; the loop then does long division, halving it
    // after each bit. The zeros shifted in here are what those halvings drop before the last
    // comparison.
    denominator.shift_left(126);
    std::uint64_t high = 0, low = 0;
    for (int bit = 126; bit >= 0; --bit) {
        const bool fits = numerator.at_least(denominator);
        if (fits) {
            numerator.subtract(denominator);
        }
        high = (high << 1) | (low >> 63);
        low = (low << 1) | fits;
        denominator.shift_right_one();
    }
    // A remainder sets the lowest bit, so that a value just above a tie is not taken for an exact
    // tie.
    low |= numerator.is_zero() ? 0 : 1;
    const std::int64_t exponent = std::int64_t{binary_exponent} - shift;
    // The quotient has at least 126 bits, so these limits lie well outside the format's range, and
    // they keep the exponent within 32 bits.
    if (exponent > 20'000) {
        return std::numeric_limits<SoftExtendedReal>::infinity();
    }
    if (exponent < -20'000) {
        return SoftExtendedReal::from_parts(0, 0);
    }
    return SoftExtendedReal::round_and_pack(0, static_cast<std::int32_t>(exponent), high, low);
}

constexpr SoftExtendedReal read_literal(const char* text) {
    BigInteger digits;
    BigInteger one;
    one.multiply_add(1, 1);
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text += 2;
        std::int64_t binary_exponent = 0;
        bool fraction = false;
        for (; *text != '\0'; ++text) {
            if (*text == '\'') {
                continue;
            }
            if (*text == '.') {
                fraction = true;
                continue;
            }
            const int digit = digit_value(*text);
            if (digit < 0) {
                break;
            }
            digits.multiply_add(16, static_cast<std::uint32_t>(digit));
            // Each digit after the point divides by 16: 0x1.8 gathers 24 with exponent -4, which
            // is 1.5.
            binary_exponent -= fraction ? 4 : 0;
        }
        if (*text == 'p' || *text == 'P') {
            ++text;
            binary_exponent += read_exponent(text);
        }
        if (*text != '\0') {
            throw "malformed hexadecimal literal";
        }
        if (binary_exponent > 20'000) {
            // A zero stays zero however large its exponent.
            return digits.is_zero() ? SoftExtendedReal::from_parts(0, 0)
                                    : std::numeric_limits<SoftExtendedReal>::infinity();
        }
        if (binary_exponent < -20'000) {
            return SoftExtendedReal::from_parts(0, 0);
        }
        return round_ratio(digits, one, static_cast<std::int32_t>(binary_exponent));
    }
    std::int64_t decimal_exponent = 0;
    int significant_digits = 0;
    bool fraction = false;
    for (; *text != '\0'; ++text) {
        if (*text == '\'') {
            continue;
        }
        if (*text == '.') {
            fraction = true;
            continue;
        }
        const int digit = digit_value(*text);
        // Letters end the digits here, so an e is left for the exponent test below.
        if (digit < 0 || digit > 9) {
            break;
        }
        // Leading zeros are not counted, but those after the point still lower the exponent:
        // 0.0025 gives digits 25, two significant digits and exponent -4.
        if (significant_digits > 0 || digit != 0) {
            ++significant_digits;
            digits.multiply_add(10, static_cast<std::uint32_t>(digit));
        }
        decimal_exponent -= fraction ? 1 : 0;
    }
    if (*text == 'e' || *text == 'E') {
        ++text;
        decimal_exponent += read_exponent(text);
    }
    if (*text != '\0') {
        throw "malformed decimal literal";
    }
    // Must come before the range tests, or 0e9999 would become infinity.
    if (digits.is_zero()) {
        return SoftExtendedReal::from_parts(0, 0);
    }
    if (significant_digits > 60) {
        throw "decimal literal with more digits than the software real reads";
    }
    // Beyond these the value is above the largest finite one or below half the smallest
    // denormal.
    if (significant_digits - 1 + decimal_exponent > 4933) {
        return std::numeric_limits<SoftExtendedReal>::infinity();
    }
    // With n digits and exponent e the value is at least 10^(n-1+e) and below 10^(n+e), so the
    // overflow test uses the lower bound and this one the upper.
    if (significant_digits + decimal_exponent < -4952) {
        return SoftExtendedReal::from_parts(0, 0);
    }
    BigInteger denominator = one;
    // At most one of the two loops runs. Nine is the most powers of ten a 32-bit factor holds, so
    // an exponent of 20 multiplies by 10^9, 10^9 and 10^2.
    for (std::int64_t power = decimal_exponent; power > 0; power -= 9) {
        digits.multiply_add(power >= 9 ? 1'000'000'000u : [&] {
            std::uint32_t factor = 1;
            for (std::int64_t count = 0; count < power; ++count) {
                factor *= 10;
            }
            return factor;
        }(), 0);
    }
    // A negative exponent goes into the denominator, which keeps the ratio exact: 0.0025 becomes
    // 25 / 10000.
    for (std::int64_t power = -decimal_exponent; power > 0; power -= 9) {
        std::uint32_t factor = 1;
        for (std::int64_t count = 0; count < (power >= 9 ? 9 : power); ++count) {
            factor *= 10;
        }
        denominator.multiply_add(factor, 0);
    }
    return round_ratio(digits, denominator, 0);
}

}  // namespace soft_literal_detail

// Receives the literal's characters as written, digit separators included. A minus sign is never
// among them, being an operator applied to the result.
consteval SoftExtendedReal operator""_soft(const char* text) {
    return soft_literal_detail::read_literal(text);
}

}  // namespace quorvale
