#pragma once

// Numeric literals read into the software extended real at compile time, rounded once to
// nearest with ties to even as a compiler rounds a long double literal: decimal
// (`3.171574361_soft`, `1e-4940_soft`), hexadecimal (`0xc.90fdaa22168c235p-2_soft`) and
// integer literals. Decimal literals are worked exactly with big integers; one far down in
// the denormals (below about 1e-4900) takes more compile-time steps than Clang allows by
// default (-fconstexpr-steps), though GCC reads it within its limits. The same reader
// works at run time.

#include <array>
#include <cstdint>

#include "real/soft_extended_real.hpp"

namespace quorvale {

namespace soft_literal_detail {

// An unsigned integer of up to 19,200 bits, more than a literal down at the denormals needs
// with sixty digits (5^4990 has 11,586 bits) and the room the division shifts in.
class BigInteger {
public:
    static constexpr int capacity = 600;

    constexpr bool is_zero() const { return size_ == 0; }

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
        for (int index = new_size - 1; index >= 0; --index) {
            const int source = index - limbs;
            const std::uint32_t upper = source >= 0 && source < size_ ? limbs_[source] : 0;
            const std::uint32_t lower = source - 1 >= 0 && source - 1 < size_ ? limbs_[source - 1] : 0;
            limbs_[index] = bits == 0 ? upper : (upper << bits) | (lower >> (32 - bits));
        }
        size_ = new_size;
        trim();
    }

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

    // Limbs above size_ are always zero.
    std::array<std::uint32_t, capacity> limbs_{};
    int size_ = 0;
};

// The quotient of numerator / denominator, which must lie below 2^128, and whether the
// division leaves a remainder: long division a 32-bit limb at a time, each quotient limb
// estimated from the top limbs and corrected (Knuth's algorithm D).
constexpr void divide(BigInteger numerator, BigInteger denominator, std::uint64_t& high, std::uint64_t& low,
                      bool& inexact) {
    // Normalise so that the divisor's top limb has its top bit set; the quotient stays.
    const int normalising_shift = std::countl_zero(denominator.limbs_[denominator.size_ - 1]);
    numerator.shift_left(normalising_shift);
    denominator.shift_left(normalising_shift);
    std::array<std::uint64_t, 6> quotient{};
    const int size = denominator.size_;
    const auto& divisor = denominator.limbs_;
    auto& rest = numerator.limbs_;
    const int top = numerator.size_ - size;
    if (top < 0) {
        high = low = 0;
        inexact = !numerator.is_zero();
        return;
    }
    if (top >= 5) {
        throw "quotient out of range";
    }
    numerator.check_room(numerator.size_ + 1);
    for (int place = top; place >= 0; --place) {
        const std::uint64_t leading = (std::uint64_t{rest[place + size]} << 32) | rest[place + size - 1];
        std::uint64_t estimate = leading / divisor[size - 1];
        std::uint64_t estimate_rest = leading % divisor[size - 1];
        while (estimate >> 32 != 0 ||
               (size >= 2 && estimate * divisor[size - 2] > ((estimate_rest << 32) | rest[place + size - 2]))) {
            --estimate;
            estimate_rest += divisor[size - 1];
            if (estimate_rest >> 32 != 0) {
                break;
            }
        }
        std::uint64_t carry = 0;
        std::int64_t borrow = 0;
        for (int index = 0; index < size; ++index) {
            const std::uint64_t product = estimate * divisor[index] + carry;
            carry = product >> 32;
            const std::int64_t difference =
                std::int64_t{rest[place + index]} - std::int64_t(product & 0xFFFF'FFFF) - borrow;
            rest[place + index] = static_cast<std::uint32_t>(difference);
            borrow = difference < 0;
        }
        const std::int64_t difference = std::int64_t{rest[place + size]} - std::int64_t(carry) - borrow;
        rest[place + size] = static_cast<std::uint32_t>(difference);
        if (difference < 0) {
            // The estimate was one too large: add the divisor back.
            --estimate;
            std::uint64_t sum_carry = 0;
            for (int index = 0; index < size; ++index) {
                const std::uint64_t sum = std::uint64_t{rest[place + index]} + divisor[index] + sum_carry;
                rest[place + index] = static_cast<std::uint32_t>(sum);
                sum_carry = sum >> 32;
            }
            rest[place + size] = static_cast<std::uint32_t>(rest[place + size] + sum_carry);
        }
        quotient[place] = estimate;
    }
    if (quotient[4] != 0) {
        throw "quotient out of range";
    }
    high = (quotient[3] << 32) | quotient[2];
    low = (quotient[1] << 32) | quotient[0];
    inexact = false;
    for (int index = 0; index < size; ++index) {
        inexact = inexact || rest[index] != 0;
    }
}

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
    if (shift > 0) {
        numerator.shift_left(shift);
    } else {
        denominator.shift_left(-shift);
    }
    std::uint64_t high = 0, low = 0;
    bool inexact = false;
    divide(numerator, denominator, high, low, inexact);
    low |= inexact ? 1 : 0;
    const std::int64_t exponent = std::int64_t{binary_exponent} - shift;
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
        if (digit < 0 || digit > 9) {
            break;
        }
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
    if (significant_digits + decimal_exponent < -4952) {
        return SoftExtendedReal::from_parts(0, 0);
    }
    // 10^k = 5^k x 2^k: the power of two goes into the binary exponent, and the power of
    // five is built thirteen factors at a time (5^13 fits a limb).
    BigInteger denominator = one;
    BigInteger& scaled = decimal_exponent >= 0 ? digits : denominator;
    for (std::int64_t power = decimal_exponent >= 0 ? decimal_exponent : -decimal_exponent; power > 0; power -= 13) {
        std::uint32_t factor = 1;
        for (std::int64_t count = 0; count < (power >= 13 ? 13 : power); ++count) {
            factor *= 5;
        }
        scaled.multiply_add(factor, 0);
    }
    return round_ratio(digits, denominator, static_cast<std::int32_t>(decimal_exponent));
}

}  // namespace soft_literal_detail

consteval SoftExtendedReal operator""_soft(const char* text) {
    return soft_literal_detail::read_literal(text);
}

}  // namespace quorvale
