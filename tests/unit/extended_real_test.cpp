#include "device/extended_real.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "device/machine.hpp"
#include "exact_real.hpp"

namespace quorvale {
namespace {

constexpr Real infinity = std::numeric_limits<Real>::infinity();
const Real not_a_number = std::numeric_limits<Real>::quiet_NaN();

// The integer a conversion gives, or nothing when it raised error 6.
template <typename Conversion>
std::optional<long> convert(Conversion conversion, Real value) {
    try {
        return conversion(value);
    } catch (const RunTimeError& error) {
        EXPECT_EQ(error.code, error_overflow);
        return std::nullopt;
    }
}

TEST(ExtendedReal, RoundingToSixteenBitsIsToNearestWithTiesToEvenAndErrorSixWhenItDoesNotFit) {
    reset_machine();
    struct Case {
        Real value;
        std::optional<long> expected;
    };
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
    const auto to_int16 = [](Real value) { return static_cast<long>(round_to_int16(value)); };
    for (const Case& c : cases) {
        SCOPED_TRACE(test_support::exact(c.value));
        EXPECT_EQ(convert(to_int16, c.value), c.expected);
    }
}

TEST(ExtendedReal, RoundingToThirtyTwoBitsHasTheSameRulesAtItsOwnWidth) {
    reset_machine();
    struct Case {
        Real value;
        std::optional<long> expected;
    };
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

}  // namespace
}  // namespace quorvale
