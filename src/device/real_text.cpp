#include "device/real_text.hpp"

#include <cstdint>
#include <ostream>

namespace quorvale {

namespace {

constexpr std::int32_t exponent_bias = 16383;

// What glibc takes for a NaN: an all-ones exponent with any fraction bit set below the
// integer bit, or an encoding that its unordered comparison rejects (an unnormal, a pseudo
// infinity), since the x87 refuses those as operands.
bool prints_as_nan(const RealParts& parts) {
    const std::uint32_t field = parts.sign_exponent & 0x7FFF;
    const bool integer_bit = (parts.significand >> 63) != 0;
    if (field == 0x7FFF) {
        return !integer_bit || (parts.significand << 1) != 0;
    }
    return field != 0 && !integer_bit;
}

}  // namespace

std::string hexadecimal_text(RealParts parts) {
    const bool negative = (parts.sign_exponent & 0x8000) != 0;
    const std::int32_t field = parts.sign_exponent & 0x7FFF;
    std::string text = negative ? "-" : "";
    if (prints_as_nan(parts)) {
        return text + "nan";
    }
    if (field == 0x7FFF) {
        return text + "inf";
    }
    constexpr char digits[] = "0123456789abcdef";
    text += "0x";
    text += digits[parts.significand >> 60];
    std::uint64_t fraction = parts.significand << 4;
    if (fraction != 0) {
        text += '.';
        while (fraction != 0) {
            text += digits[fraction >> 60];
            fraction <<= 4;
        }
    }
    // The leading digit holds four bits of the significand, so its place is 2^(e - 3); the
    // denormals share the exponent of the smallest normal value, and zero writes +0.
    std::int32_t exponent = 0;
    if (field != 0) {
        exponent = field - exponent_bias - 3;
    } else if (parts.significand != 0) {
        exponent = 1 - exponent_bias - 3;
    }
    text += 'p';
    text += exponent < 0 ? '-' : '+';
    text += std::to_string(exponent < 0 ? -exponent : exponent);
    return text;
}

std::ostream& operator<<(std::ostream& stream, const SoftExtendedReal& value) {
    return stream << hexadecimal_text(RealParts{value.sign_exponent(), value.significand()});
}

}  // namespace quorvale
