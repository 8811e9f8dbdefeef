/*
 * Pins down the extended-precision Real so that its hardware and software forms must give the same
 * answers bit for bit. Rounding to integers goes through convert, which turns an overflow error
 * into an empty optional so that one table can hold both outcomes. The other tests look at the
 * chosen implementation, the raw sign, exponent and significand, and floor. Results that == cannot
 * tell apart are compared as bits or as exact text.
 */
#include "real/extended_real.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

#include "../support/machine_test.hpp"
#include "device/host_contract.hpp"
#include "device/real_conversions.hpp"
#include "exact_real.hpp"

namespace quorvale {
namespace {

using test_support::exact;

constexpr Real infinity = std::numeric_limits<Real>::infinity();
const Real not_a_number = std::numeric_limits<Real>::quiet_NaN();

// The integer a conversion gives, or nothing when it raised error 6.
template <typename Conversion>
std::optional<long> convert(Conversion conversion, Real value) {
    // Only a RunTimeError is caught, and its code must be the overflow one; any other exception
    // leaves the helper and fails the test.
    try {
        return conversion(value);
    } catch (const RunTimeError& error) {
        EXPECT_EQ(error.code, error_overflow);
        return std::nullopt;
    }
}

TEST(ExtendedReal, RoundingToSixteenBitsIsToNearestWithTiesToEvenAndErrorSixWhenItDoesNotFit) {
    const test_support::BoundMachine bound;
    struct Case {
        Real value;
        std::optional<long> expected;
    };
    // The range is checked after rounding. At the top, 32767.5 ties to the even 32768 and does not
    // fit, while at the bottom -32768.5 ties to the even -32768 and does. The tie rule also sends
    // 10.5 down to 10 and 11.5 up to 12.
    const Case cases[] = {
        {10.5_real, 10},
        {11.5_real, 12},
        {-0.5_real, 0},
        {-1.5_real, -2},
        {2.4999999999_real, 2},
        {-0.6_real, -1},
        {639.5_real, 640},
        {639.49_real, 639},
        {32767.4_real, 32767},
        {32767.5_real, std::nullopt},
        {-32768.5_real, -32768},
        {-32768.6_real, std::nullopt},
        {65536, std::nullopt},
        {1e30_real, std::nullopt},
        {-1e4000_real, std::nullopt},
        {infinity, std::nullopt},
        {-infinity, std::nullopt},
        {not_a_number, std::nullopt},
    };
    // Widening to long lets both integer widths share convert and its optional<long>.
    const auto to_int16 = [](Real value) { return static_cast<long>(round_to_int16(value)); };
    for (const Case& c : cases) {
        SCOPED_TRACE(test_support::exact(c.value));
        EXPECT_EQ(convert(to_int16, c.value), c.expected);
    }
}

TEST(ExtendedReal, RoundingToThirtyTwoBitsHasTheSameRulesAtItsOwnWidth) {
    const test_support::BoundMachine bound;
    struct Case {
        Real value;
        std::optional<long> expected;
    };
    // The ends behave as they do at sixteen bits: 2147483647.5 would become 2147483648 and
    // overflows, while -2147483648.5 becomes -2147483648 and fits.
    const Case cases[] = {
        {6.4000000953674316_real, 6},
        {0.5_real, 0},
        {1.5_real, 2},
        {2147483647.4_real, 2147483647},
        {2147483647.5_real, std::nullopt},
        {-2147483648.5_real, -2147483648L},
        {-2147483649.0_real, std::nullopt},
        {infinity, std::nullopt},
        {not_a_number, std::nullopt},
    };
    const auto to_int32 = [](Real value) { return static_cast<long>(round_to_int32(value)); };
    for (const Case& c : cases) {
        SCOPED_TRACE(test_support::exact(c.value));
        EXPECT_EQ(convert(to_int32, c.value), c.expected);
    }
}

// Whether this processor's long double is the x87's extended format, judged from its bytes
// alone: -1.5 is the significand 0xC000000000000000 (with its explicit integer bit) and the
// sign and exponent word 0xBFFF, little-endian, in the first ten bytes. A long double that is
// a double, IBM's double-double or IEEE binary128 lays it out otherwise.
bool long_double_is_x87_format() {
    // The comparison below reads ten bytes, so a shorter type has to be turned away first.
    if (sizeof(long double) < 10) {
        return false;
    }
    const long double value = -1.5L;
    unsigned char bytes[sizeof(long double)] = {};
    std::memcpy(bytes, &value, sizeof value);
    // Only ten bytes carry the value in the x87 format; whatever the type adds after them is
    // padding and must not decide the answer.
    constexpr unsigned char x87_bytes[10] = {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0xBF};
    return std::memcmp(bytes, x87_bytes, sizeof x87_bytes) == 0;
}

TEST(RealSwitch, TakesTheHardwareLongDoubleExactlyWhereItIsTheX87Format) {
    const bool x87_format = long_double_is_x87_format();
#if defined(QUORVALE_SOFT_REAL)
    EXPECT_FALSE(real_is_hardware) << "the build asked for the software real";
#else
    EXPECT_EQ(real_is_hardware, x87_format);
#endif
    // Which one this build took, for the log of every processor's run.
#if defined(__SIZEOF_INT128__)
    const char* const software_path = "128-bit integers";
#else
    const char* const software_path = "its portable 64-bit path";
#endif
    std::printf(
        "[ REAL     ] the %s real; long double here is %s (%zu bytes, %d-bit significand); the "
        "software real uses %s\n",
        real_is_hardware ? "hardware (x87 long double)" : "software x87",
        x87_format ? "the x87 format" : "not the x87 format", sizeof(long double), LDBL_MANT_DIG, software_path);
}

// The bits of a real are the x87's memory layout with either real: what the random source
// seeds from and what the tests compare.
TEST(ExtendedReal, PartsAreTheSignExponentWordAndTheSignificand) {
    // The exponent is stored with 0x3FFF added: -2.5 is -1.25 * 2^1, so its word is 0x4000 with
    // the sign bit, 0xC000, and 1.25 puts 0xA at the top of the significand. A widened float fills
    // only the upper 24 bits, which leaves ten zero digits at the end.
    EXPECT_EQ(parts_of(1), (RealParts{0x3FFF, 0x8000000000000000}));
    EXPECT_EQ(parts_of(-2.5_real), (RealParts{0xC000, 0xA000000000000000}));
    EXPECT_EQ(parts_of(0x1p-64_real), (RealParts{0x3FBF, 0x8000000000000000}));
    EXPECT_EQ(parts_of(widen(0.0004f)), (RealParts{0x3FF3, 0xD1B7170000000000}));
    EXPECT_EQ(parts_of(std::numeric_limits<Real>::max()), (RealParts{0x7FFE, 0xFFFFFFFFFFFFFFFF}));
    EXPECT_EQ(parts_of(std::numeric_limits<Real>::denorm_min()), (RealParts{0x0000, 1}));
    const Real rebuilt = real_from_parts(0x4000, 0xC90FDAA22168C235);
    // The first digit of the text holds the top four bits of the significand, so the printed
    // exponent is three below the real one: here 1 - 3 = -2.
    EXPECT_EQ(exact(rebuilt), "0xc.90fdaa22168c235p-2");
    EXPECT_TRUE(same_bits(rebuilt, real_from_parts(0x4000, 0xC90FDAA22168C235)));
    // Zero and negative zero are equal under == and a NaN is unequal to itself, so same_bits has
    // to answer the opposite in both cases.
    EXPECT_FALSE(same_bits(0, -0.0_real));
    EXPECT_TRUE(same_bits(not_a_number, not_a_number));
}

TEST(ExtendedReal, FloorRoundsDownAndKeepsTheSignOfZero) {
    struct Case {
        Real value;
        const char* expected;
    };
    // The expected values are text because == would accept 0 for -0. To read them: -0xcp-2 is -12
    // / 4 = -3, the floor of -2.5, and 0xep-1 is 14 / 2 = 7.
    const Case cases[] = {
        {2.5_real, "0x8p-2"},    {-2.5_real, "-0xcp-2"},
        {-0.25_real, "-0x8p-3"}, {0.25_real, "0x0p+0"},
        {-0.0_real, "-0x0p+0"},  {7, "0xep-1"},
        {-1, "-0x8p-3"},         {0x1p70_real, "0x8p+67"},
        {-infinity, "-inf"},     {std::numeric_limits<Real>::denorm_min(), "0x0p+0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exact(floor(c.value)), c.expected) << exact(c.value);
    }
}

}  // namespace
}  // namespace quorvale
