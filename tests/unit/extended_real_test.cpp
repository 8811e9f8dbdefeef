#include "device/extended_real.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "device/machine.hpp"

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
        {10.5L, 10},          {11.5L, 12},         {-0.5L, 0},          {-1.5L, -2},       {2.4999999999L, 2},
        {-0.6L, -1},          {639.5L, 640},       {639.49L, 639},      {32767.4L, 32767}, {32767.5L, std::nullopt},
        {-32768.5L, -32768},  {-32768.6L, std::nullopt},               {65536, std::nullopt},
        {1e30L, std::nullopt}, {-1e4000L, std::nullopt},               {infinity, std::nullopt},
        {-infinity, std::nullopt},                 {not_a_number, std::nullopt},
    };
    const auto to_int16 = [](Real value) { return static_cast<long>(round_to_int16(value)); };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<double>(c.value));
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
        {6.4000000953674316L, 6},        {0.5L, 0},
        {1.5L, 2},                       {2147483647.4L, 2147483647},
        {2147483647.5L, std::nullopt},   {-2147483648.5L, -2147483648L},
        {-2147483649.0L, std::nullopt},  {infinity, std::nullopt},
        {not_a_number, std::nullopt},
    };
    const auto to_int32 = [](Real value) { return static_cast<long>(round_to_int32(value)); };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<double>(c.value));
        EXPECT_EQ(convert(to_int32, c.value), c.expected);
    }
}

}  // namespace
}  // namespace quorvale
