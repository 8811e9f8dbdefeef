#pragma once

// The operations of the software extended real, the operands that try them (random over the
// whole range and every encoding, and cases made on purpose for the hard roundings), and the
// same operations on the x87 itself where the processor has one. The differential tests, the
// long run by hand, the fuzz target and the tool that records the expected-results table
// all draw on this.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "real/extended_real.hpp"
#include "real/soft_extended_real.hpp"

namespace quorvale::test_support {

enum class SoftOperation : std::uint8_t {
    add,
    subtract,
    multiply,
    divide,
    compare,         // six comparison results as bits of the significand
    negate,          // unary
    floor,           // unary
    round_to_int64,  // unary; the integer in the significand
    is_finite,       // unary
    from_int64,      // the operand's significand read as a signed integer
    from_uint64,     // the operand's significand as an unsigned integer
    from_double,     // the operand's significand as the bits of a double
    from_float,      // the low 32 bits of the significand as the bits of a float
};

inline constexpr std::array<SoftOperation, 13> soft_operations = {
    SoftOperation::add,        SoftOperation::subtract,   SoftOperation::multiply,    SoftOperation::divide,
    SoftOperation::compare,    SoftOperation::negate,     SoftOperation::floor,       SoftOperation::round_to_int64,
    SoftOperation::is_finite,  SoftOperation::from_int64, SoftOperation::from_uint64, SoftOperation::from_double,
    SoftOperation::from_float,
};

inline constexpr std::string_view operation_name(SoftOperation operation) {
    constexpr std::array<std::string_view, 13> names = {
        "add",       "subtract",   "multiply",    "divide",      "compare",    "negate", "floor", "round_to_int64",
        "is_finite", "from_int64", "from_uint64", "from_double", "from_float",
    };
    return names[static_cast<std::size_t>(operation)];
}

inline constexpr bool is_binary(SoftOperation operation) {
    return operation <= SoftOperation::compare;
}

struct Operands {
    RealParts left;
    RealParts right;
};

struct SoftCase {
    SoftOperation operation;
    Operands operands;
    RealParts result;
};

inline SoftExtendedReal soft_of(RealParts parts) {
    return SoftExtendedReal::from_parts(parts.sign_exponent, parts.significand);
}
inline RealParts parts_of_soft(SoftExtendedReal value) {
    return {value.sign_exponent(), value.significand()};
}

template <typename Number>
std::uint64_t comparison_bits(Number left, Number right) {
    return std::uint64_t{left < right} | std::uint64_t{left <= right} << 1 | std::uint64_t{left == right} << 2 |
           std::uint64_t{left > right} << 3 | std::uint64_t{left >= right} << 4 | std::uint64_t{left != right} << 5;
}

inline RealParts soft_result(SoftOperation operation, const Operands& operands) {
    const SoftExtendedReal left = soft_of(operands.left), right = soft_of(operands.right);
    const std::uint64_t bits = operands.left.significand;
    switch (operation) {
        case SoftOperation::add:
            return parts_of_soft(left + right);
        case SoftOperation::subtract:
            return parts_of_soft(left - right);
        case SoftOperation::multiply:
            return parts_of_soft(left * right);
        case SoftOperation::divide:
            return parts_of_soft(left / right);
        case SoftOperation::compare:
            return {0, comparison_bits(left, right)};
        case SoftOperation::negate:
            return parts_of_soft(-left);
        case SoftOperation::floor:
            return parts_of_soft(left.floor());
        case SoftOperation::round_to_int64:
            return {0, static_cast<std::uint64_t>(left.round_to_int64())};
        case SoftOperation::is_finite:
            return {0, left.is_finite()};
        case SoftOperation::from_int64:
            return parts_of_soft(SoftExtendedReal(static_cast<std::int64_t>(bits)));
        case SoftOperation::from_uint64:
            return parts_of_soft(SoftExtendedReal(bits));
        case SoftOperation::from_double:
            return parts_of_soft(SoftExtendedReal(__builtin_bit_cast(double, bits)));
        case SoftOperation::from_float:
            return parts_of_soft(SoftExtendedReal(__builtin_bit_cast(float, static_cast<std::uint32_t>(bits))));
    }
    return {};
}

// Whether this processor's long double is the x87 format, the oracle for the software real.
inline constexpr bool have_x87 = std::numeric_limits<long double>::digits == 64 &&
                                 std::numeric_limits<long double>::max_exponent == 16384 && sizeof(long double) >= 10;
// The same for the preprocessor: the tests that need the x87 as their oracle are compiled
// only where there is one.
#if __LDBL_MANT_DIG__ == 64 && __LDBL_MAX_EXP__ == 16384
#define QUORVALE_TEST_HAVE_X87 1
#else
#define QUORVALE_TEST_HAVE_X87 0
#endif
static_assert(have_x87 == (QUORVALE_TEST_HAVE_X87 == 1));

inline long double hardware_of(RealParts parts) {
    long double value = 0;
    unsigned char bytes[sizeof(long double)] = {};
    std::memcpy(bytes, &parts.significand, 8);
    std::memcpy(bytes + 8, &parts.sign_exponent, 2);
    std::memcpy(&value, bytes, sizeof value);
    return value;
}
inline RealParts parts_of_hardware(long double value) {
    RealParts parts{};
    unsigned char bytes[sizeof(long double)];
    std::memcpy(bytes, &value, sizeof value);
    std::memcpy(&parts.significand, bytes, 8);
    std::memcpy(&parts.sign_exponent, bytes + 8, 2);
    return parts;
}

// The x87's own result, computed as the hardware build computes it.
inline RealParts hardware_result(SoftOperation operation, const Operands& operands) {
    const long double left = hardware_of(operands.left), right = hardware_of(operands.right);
    const std::uint64_t bits = operands.left.significand;
    switch (operation) {
        case SoftOperation::add:
            return parts_of_hardware(left + right);
        case SoftOperation::subtract:
            return parts_of_hardware(left - right);
        case SoftOperation::multiply:
            return parts_of_hardware(left * right);
        case SoftOperation::divide:
            return parts_of_hardware(left / right);
        case SoftOperation::compare:
            return {0, comparison_bits(left, right)};
        case SoftOperation::negate:
            return parts_of_hardware(-left);
        case SoftOperation::floor:
            return parts_of_hardware(std::floor(left));
        case SoftOperation::round_to_int64:
            return {0, static_cast<std::uint64_t>(std::llrintl(left))};
        case SoftOperation::is_finite: {
            const long double difference = left - left;
            return {0, difference == difference};
        }
        case SoftOperation::from_int64:
            return parts_of_hardware(static_cast<long double>(static_cast<std::int64_t>(bits)));
        case SoftOperation::from_uint64:
            return parts_of_hardware(static_cast<long double>(bits));
        case SoftOperation::from_double:
            return parts_of_hardware(static_cast<long double>(__builtin_bit_cast(double, bits)));
        case SoftOperation::from_float:
            return parts_of_hardware(
                static_cast<long double>(__builtin_bit_cast(float, static_cast<std::uint32_t>(bits))));
    }
    return {};
}

// Values that every operation meets: zeros, the ends of the normal and denormal ranges,
// infinities, NaNs of both kinds with small and large payloads, the encodings the x87
// refuses, and the extreme powers of ten of the number reader.
inline std::vector<RealParts> special_values() {
    constexpr std::uint64_t top = std::uint64_t{1} << 63;
    std::vector<RealParts> values = {
        {0x0000, 0},
        {0x3FFF, top},                 // 1
        {0x3FFF, top | 1},             // 1 + ulp
        {0x3FFE, ~std::uint64_t{0}},   // 1 - ulp/2
        {0x4000, 0xC000000000000000},  // 3
        {0x7FFE, ~std::uint64_t{0}},   // the largest finite value
        {0x7FFE, top},                 // 2^16383
        {0x0001, top},                 // the smallest normal value
        {0x0001, top | 1},
        {0x0000, 1},        // the smallest denormal
        {0x0000, top - 1},  // the largest denormal
        {0x0000, 0x4000000000000000},
        {0x0000, top},  // a pseudo-denormal
        {0x0000, top | 0x1234},
        {0x7FFF, top},                 // infinity
        {0x7FFF, 0xC000000000000000},  // quiet NaN
        {0x7FFF, 0xC000000000000001},
        {0x7FFF, 0xFFFFFFFFFFFFFFFF},
        {0x7FFF, 0x8000000000000001},  // signalling NaNs
        {0x7FFF, 0xBFFFFFFFFFFFFFFF},
        {0x7FFF, 0},                   // pseudo-infinity
        {0x7FFF, 0x4000000000000000},  // pseudo-NaN
        {0x3FFF, 0x4000000000000000},  // unnormal
        {0x3FFF, 0},                   // pseudo-zero
        {0x4033, 0xBEBC200000000000},  // 10^8 of the power table
        {0x41A6, 0xC2781F49FFCFA6D5},  // 10^64
        {0x4D47, 0x9E8B3B5DC53D5DE5},  // 10^2048
        {0x7525, 0xC46052028A20979B},  // 10^4096
        {0x3FFD, 0xCCCCCCCCCCCCCCCD},  // 0.1
        {0x3FE5, 0xD1B7170000000000},  // 0.0004f widened
    };
    const std::size_t count = values.size();
    for (std::size_t index = 0; index < count; ++index) {
        values.push_back({static_cast<std::uint16_t>(values[index].sign_exponent | 0x8000), values[index].significand});
    }
    return values;
}

// The random operand generators. Each draw picks one of several shapes, so that the rare
// paths (denormal results, near-ties, cancellations, overflow) are met often.
class OperandSource {
public:
    explicit OperandSource(std::uint64_t seed) : generator_(seed), specials_(special_values()) {}

    Operands next(SoftOperation operation) {
        switch (operation) {
            case SoftOperation::from_int64:
            case SoftOperation::from_uint64:
            case SoftOperation::from_double:
            case SoftOperation::from_float:
                return {{0, integer_pattern()}, {0, 0}};
            default:
                break;
        }
        const RealParts left = any_value();
        return {left, partner(operation, left)};
    }

private:
    std::uint64_t bits() { return generator_(); }
    std::uint64_t below(std::uint64_t bound) { return bits() % bound; }

    // Significands with long runs of ones or zeros, which make the hard roundings. Each draw
    // is a statement of its own: the order of two draws in one expression is unspecified, and
    // the recorded results need the same operands from every compiler.
    std::uint64_t significand_pattern() {
        switch (below(6)) {
            case 0:
                return bits();
            case 1:
                return ~std::uint64_t{0} << below(64);
            case 2:
                return ~std::uint64_t{0} >> below(64);
            case 3:
                return (std::uint64_t{1} << 63) | (std::uint64_t{1} << below(63));
            case 4: {
                const std::uint64_t random = bits();
                return (std::uint64_t{1} << 63) | (random >> (1 + below(63)));
            }
            default: {
                const std::uint64_t random = bits();
                return random & (~std::uint64_t{0} << below(64));
            }
        }
    }

    std::uint64_t integer_pattern() {
        const std::uint64_t value = significand_pattern();
        switch (below(4)) {
            case 0:
                return value >> below(64);
            case 1:
                return ~value;
            default:
                return value;
        }
    }

    std::uint16_t sign() { return (bits() & 1) != 0 ? 0x8000 : 0; }

    RealParts normal(std::int32_t field) {
        field = std::clamp(field, 1, 0x7FFE);
        return {static_cast<std::uint16_t>(sign() | field), significand_pattern() | (std::uint64_t{1} << 63)};
    }

    RealParts any_value() {
        switch (below(10)) {
            case 0:
                return {static_cast<std::uint16_t>(bits()), bits()};  // any encoding
            case 1:
                return specials_[below(specials_.size())];
            case 2: {
                const std::uint16_t negative = sign();
                const std::uint64_t pattern = significand_pattern();
                return {negative, pattern >> 1 >> below(63)};  // denormal
            }
            case 3:
            case 4:
                return normal(16383 + static_cast<std::int32_t>(below(80)) - 40);  // near 1
            default:
                return normal(static_cast<std::int32_t>(below(0x7FFE)) + 1);
        }
    }

    RealParts partner(SoftOperation operation, const RealParts& left) {
        const std::int32_t left_field = left.sign_exponent & 0x7FFF;
        switch (below(8)) {
            case 0:
                return any_value();
            case 1:
                return specials_[below(specials_.size())];
            case 2: {
                // The same value, or a few units of the last place away: cancellation.
                RealParts right = left;
                right.sign_exponent ^= (bits() & 1) != 0 ? 0x8000 : 0;
                right.significand += below(5) - 2;
                return right;
            }
            case 3:
                // The exponent where the result leaves the normal range, in either direction.
                if (operation == SoftOperation::multiply) {
                    const std::int32_t target = (bits() & 1) != 0 ? 0 : 0x7FFF;
                    return normal(target - left_field + 16383 + static_cast<std::int32_t>(below(140)) - 70);
                }
                if (operation == SoftOperation::divide) {
                    const std::int32_t target = (bits() & 1) != 0 ? 0 : 0x7FFF;
                    return normal(left_field - target + 16383 + static_cast<std::int32_t>(below(140)) - 70);
                }
                {
                    const std::uint16_t negative = sign();
                    const std::uint64_t pattern = significand_pattern();
                    return {negative, pattern >> below(64)};  // small or denormal
                }
            default:
                // A nearby exponent: alignment by every distance, ties and sticky bits.
                return normal(left_field + static_cast<std::int32_t>(below(150)) - 75);
        }
    }

    std::mt19937_64 generator_;
    std::vector<RealParts> specials_;
};

// Cases made on purpose, for every binary operation: ties and one-ulp-off ties, sticky bits far
// below the rounding point, carries into a new binade, exact cancellation, and every pair of
// the special values.
inline std::vector<Operands> targeted_operands(SoftOperation operation) {
    constexpr std::uint64_t top = std::uint64_t{1} << 63;
    std::vector<Operands> cases;
    const std::vector<RealParts> specials = special_values();
    if (!is_binary(operation)) {
        for (const RealParts& value : specials) {
            cases.push_back({value, {0, 0}});
        }
        // Halves and near-halves around small integers, for the roundings to integers.
        for (std::int32_t field = 16380; field <= 16450; ++field) {
            for (const std::uint64_t significand :
                 {top, top | 1, top | (top >> 1), ~std::uint64_t{0}, top | (top >> 2) | (top >> 1)}) {
                cases.push_back({{static_cast<std::uint16_t>(field), significand}, {0, 0}});
                cases.push_back({{static_cast<std::uint16_t>(field | 0x8000), significand}, {0, 0}});
            }
        }
        return cases;
    }
    for (const RealParts& left : specials) {
        for (const RealParts& right : specials) {
            cases.push_back({left, right});
        }
    }
    // Sums: 1 + 2^-64 x k is a tie for odd k below 4, and one-ulp-off ties either side;
    // sticky bits reach far below with larger exponent distances.
    for (std::int32_t distance = 60; distance <= 200; ++distance) {
        for (const std::uint64_t significand : {top, top | 1, ~std::uint64_t{0}, top | (top >> 1), top + 3}) {
            for (const std::uint16_t signs : {0x0000, 0x8000}) {
                cases.push_back(
                    {{0x3FFF, significand}, {static_cast<std::uint16_t>(signs | (0x3FFF - distance)), significand}});
                cases.push_back({{0x3FFF, ~std::uint64_t{0}},
                                 {static_cast<std::uint16_t>(signs | (0x3FFF - distance)), significand}});
            }
        }
    }
    // Products at an exact tie: (p x 2^32) x (q x 2^31) with p and q odd has its last bit
    // one place below the significand when pq needs 65 bits; one unit more or less either side.
    std::mt19937_64 generator(0x5EED);
    for (int index = 0; index < 200; ++index) {
        const std::uint64_t p = (generator() | 1 | (std::uint64_t{1} << 31)) & 0xFFFF'FFFF;
        const std::uint64_t q = (generator() | 1 | (std::uint64_t{1} << 32)) & 0x1'FFFF'FFFF;
        for (const std::int64_t nudge : {0, 1, -1}) {
            cases.push_back({{0x3FFF, p << 32}, {0x3FFF, (q << 31) + static_cast<std::uint64_t>(nudge)}});
            // The same at the bottom of the range, where the tie falls at denormal precision.
            cases.push_back({{0x0020, p << 32},
                             {static_cast<std::uint16_t>(0x3FFF - 0x0020 - 40 + index % 64),
                              (q << 31) + static_cast<std::uint64_t>(nudge)}});
        }
    }
    // Results at the largest finite value and just past it.
    for (const std::uint64_t significand : {~std::uint64_t{0}, ~std::uint64_t{0} - 1, top}) {
        cases.push_back({{0x7FFE, significand}, {0x3FFF, top | 1}});
        cases.push_back({{0x7FFE, significand}, {0x3FBF, top}});
        cases.push_back({{0x7FFE, significand}, {0x3FBE, top | 1}});
        cases.push_back({{0x7FFD, significand}, {0x4000, top}});
        cases.push_back({{0x7FFE, significand}, {0x3FFE, top}});
    }
    // Differences that cancel to zero and to denormals.
    for (std::uint64_t step = 0; step < 4; ++step) {
        cases.push_back({{0x0001, top + step}, {0x0001, top}});
        cases.push_back({{0x0002, top + step}, {0x0001, ~std::uint64_t{0} - step}});
        cases.push_back({{0x3FFF, top + step}, {0x3FFF, top}});
    }
    return cases;
}

// A digest (64-bit FNV-1a over the ten bytes of each result) of one operation's results over
// all its targeted cases and a fixed run of random operand pairs: recorded from the x87, it
// holds the software real to the whole of that run where there is no x87 to ask.
inline constexpr std::uint64_t digest_random_pairs = 200'000;

template <typename Compute>
std::uint64_t result_digest(SoftOperation operation, Compute compute) {
    std::uint64_t digest = 0xcbf29ce484222325;
    const auto add = [&](const Operands& operands) {
        const RealParts result = compute(operation, operands);
        // The significand's bytes from the lowest, then the sign and exponent word's.
        for (int byte = 0; byte < 10; ++byte) {
            const std::uint64_t value =
                byte < 8 ? result.significand >> (8 * byte) : std::uint64_t{result.sign_exponent} >> (8 * (byte - 8));
            digest = (digest ^ (value & 0xFF)) * 0x100000001b3;
        }
    };
    for (const Operands& operands : targeted_operands(operation)) {
        add(operands);
    }
    OperandSource source(0xD16E57 + static_cast<std::uint64_t>(operation));
    for (std::uint64_t index = 0; index < digest_random_pairs; ++index) {
        add(source.next(operation));
    }
    return digest;
}

}  // namespace quorvale::test_support
