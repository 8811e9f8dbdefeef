#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "device/numeric_entry.hpp"

namespace quorvale {

namespace {

// Significant digits beyond this many are dropped (counted, not rounded): 18 decimal digits
// always fit the 64 bits of M exactly.
constexpr int significant_digit_limit = 18;
// The exponent as typed stops growing here.
constexpr std::int64_t exponent_cap = 9999;
// A magnitude of 10^4932 or more (the extended range ends near 1.19 x 10^4932) saturates at
// 2^127; one of 10^-4933 or less becomes zero.
constexpr std::int64_t saturating_magnitude = 4933;
constexpr std::int64_t vanishing_magnitude = -4933;
constexpr Real saturated_value = 0x1p127_real;

// Ten to the powers 0 to 7, exact.
constexpr std::array<Real, 8> small_powers_of_ten = {1e0_real, 1e1_real, 1e2_real, 1e3_real,
                                                     1e4_real, 1e5_real, 1e6_real, 1e7_real};

// Ten to the powers 8 x 2^j for j = 0 to 9, each the extended value nearest to the exact
// power (ties to even). 10^8 and 10^16 are exact; the others were rounded from the exact
// integers 10^n with big-integer arithmetic and agree with glibc's correctly rounded strtold.
constexpr std::array<Real, 10> large_powers_of_ten = {
    0xb.ebc200000000000p+23_real,     // 10^8
    0x8.e1bc9bf04000000p+50_real,     // 10^16
    0x9.dc5ada82b70b59ep+103_real,    // 10^32
    0xc.2781f49ffcfa6d5p+209_real,    // 10^64
    0x9.3ba47c980e98ce0p+422_real,    // 10^128
    0xa.a7eebfb9df9de8ep+847_real,    // 10^256
    0xe.319a0aea60e91c7p+1697_real,   // 10^512
    0xc.976758681750c17p+3398_real,   // 10^1024
    0x9.e8b3b5dc53d5de5p+6800_real,   // 10^2048
    0xc.46052028a20979bp+13603_real,  // 10^4096
};
constexpr int largest_table_exponent = 4096;

static_assert(small_powers_of_ten[7] * 10 == large_powers_of_ten[0]);
static_assert(large_powers_of_ten[0] * large_powers_of_ten[0] == large_powers_of_ten[1]);

// 10^exponent for 0 <= exponent < 4933 as the table gives it: 10^(exponent mod 8) times the
// table entry of every set bit of exponent / 8, lowest bit first, each product rounded; an
// exponent above 4096 has 10^4096 taken out first and multiplied in last.
Real power_of_ten(std::int64_t exponent) {
    const bool beyond_table = exponent > largest_table_exponent;
    if (beyond_table) {
        exponent -= largest_table_exponent;
    }
    Real power = small_powers_of_ten[exponent % 8];
    std::int64_t bits = exponent / 8;
    for (std::size_t entry = 0; bits != 0; ++entry, bits >>= 1) {
        if (bits & 1) {
            power = power * large_powers_of_ten[entry];
        }
    }
    if (beyond_table) {
        power = power * large_powers_of_ten.back();
    }
    return power;
}

bool is_blank(char byte) {
    return byte == ' ' || byte == '\t' || byte == '\n';
}
bool is_decimal_digit(char byte) {
    return byte >= '0' && byte <= '9';
}

// Reads the bytes front to back; a position past the end reads as a byte that continues
// nothing.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    char peek() const { return position_ < bytes_.size() ? bytes_[position_] : '\0'; }
    void advance() { ++position_; }
    bool take(char byte) {
        if (peek() == byte && position_ < bytes_.size()) {
            advance();
            return true;
        }
        return false;
    }

private:
    std::string_view bytes_;
    std::size_t position_ = 0;
};

std::optional<unsigned> digit_value(char byte) {
    if (byte >= '0' && byte <= '9') {
        return static_cast<unsigned>(byte - '0');
    }
    if (byte >= 'A' && byte <= 'F') {
        return static_cast<unsigned>(byte - 'A' + 10);
    }
    if (byte >= 'a' && byte <= 'f') {
        return static_cast<unsigned>(byte - 'a' + 10);
    }
    return std::nullopt;
}

// The radix letters, in either case (setting bit 5 lowers an ASCII capital and maps no other
// byte onto these four letters).
std::optional<unsigned> radix_of(char letter) {
    switch (letter | 0x20) {
        case 'b':
            return 2;
        case 'h':
            return 16;
        case 'o':
        case 'q':
            return 8;
        default:
            return std::nullopt;
    }
}

// After the ampersand: the radix letter, then digits accumulated as an unsigned 16-bit
// value, read at the end as a two's-complement integer.
Real read_radix_literal(Reader& reader) {
    // Any other byte leaves radix 8 and is not consumed: it may be the first octal digit.
    unsigned radix = 8;
    if (const auto selected = radix_of(reader.peek())) {
        radix = *selected;
        reader.advance();
    }
    constexpr std::uint32_t largest_value = 0xFFFF;
    std::uint32_t value = 0;
    bool any_digit = false;
    for (;;) {
        const auto digit = digit_value(reader.peek());
        if (!digit || *digit >= radix) {
            break;
        }
        reader.advance();
        any_digit = true;
        value = value * radix + *digit;
        if (value > largest_value) {
            return 0;
        }
    }
    if (!any_digit) {
        return 0;
    }
    return static_cast<Real>(static_cast<std::int16_t>(static_cast<std::uint16_t>(value)));
}

struct DecimalFields {
    bool negative = false;
    std::uint64_t integer = 0;            // M: the first 18 significant digits
    std::int64_t significant_digits = 0;  // d: all of them
    std::int64_t point_position = 0;      // P: the number is 0.(digits) x 10^P
    std::int64_t exponent = 0;            // X, with its sign
};

DecimalFields read_decimal_fields(Reader& reader) {
    DecimalFields fields;
    if (reader.take('-')) {
        fields.negative = true;
    } else {
        reader.take('+');
    }
    bool seen_point = false;
    for (;;) {
        const char byte = reader.peek();
        if (byte == '.' && !seen_point) {
            seen_point = true;
            reader.advance();
            continue;
        }
        if (!is_decimal_digit(byte)) {
            break;
        }
        reader.advance();
        const unsigned digit = static_cast<unsigned>(byte - '0');
        if (fields.significant_digits == 0 && digit == 0) {
            // A leading zero: not significant, but after the point it moves the magnitude.
            if (seen_point) {
                --fields.point_position;
            }
            continue;
        }
        if (fields.significant_digits < significant_digit_limit) {
            fields.integer = fields.integer * 10 + digit;
        }
        ++fields.significant_digits;
        if (!seen_point) {
            ++fields.point_position;
        }
    }
    const char marker = reader.peek();
    if (marker == 'E' || marker == 'e' || marker == 'D' || marker == 'd') {
        reader.advance();
        bool negative_exponent = false;
        if (reader.take('-')) {
            negative_exponent = true;
        } else {
            reader.take('+');
        }
        std::int64_t magnitude = 0;
        while (is_decimal_digit(reader.peek())) {
            magnitude = std::min(magnitude * 10 + (reader.peek() - '0'), exponent_cap);
            reader.advance();
        }
        fields.exponent = negative_exponent ? -magnitude : magnitude;
    }
    return fields;
}

Real decimal_value(const DecimalFields& fields) {
    if (fields.significant_digits == 0) {
        return 0;  // no digit at all, or only zeros
    }
    const std::int64_t magnitude = fields.point_position + fields.exponent;
    if (magnitude >= saturating_magnitude) {
        return saturated_value;
    }
    if (magnitude <= vanishing_magnitude) {
        return 0;
    }
    const std::int64_t scale = magnitude - std::min<std::int64_t>(fields.significant_digits, significant_digit_limit);
    const Real integer = static_cast<Real>(fields.integer);
    if (scale >= 0) {
        return integer * power_of_ten(scale);
    }
    // Beyond 10^4932 the power itself does not exist in the extended range; the quotient
    // (below 10^-4914, at the very bottom of the range) is taken as zero.
    if (-scale >= saturating_magnitude) {
        return 0;
    }
    return integer / power_of_ten(-scale);
}

}  // namespace

Real parse_number(std::string_view bytes) {
    Reader reader(bytes);
    while (is_blank(reader.peek())) {
        reader.advance();
    }
    if (reader.take('&')) {
        return read_radix_literal(reader);
    }
    const DecimalFields fields = read_decimal_fields(reader);
    const Real value = decimal_value(fields);
    return fields.negative ? -value : value;
}

}  // namespace quorvale
