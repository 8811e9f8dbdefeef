#include "device/soft_extended_real.hpp"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "soft_real_cases.hpp"

namespace quorvale {
namespace {

using test_support::Operands;
using test_support::SoftOperation;

std::string describe(const RealParts& parts) {
    char text[40];
    std::snprintf(text, sizeof text, "%04x:%016" PRIx64, parts.sign_exponent, parts.significand);
    return text;
}

std::string describe(SoftOperation operation, const Operands& operands, const RealParts& expected,
                     const RealParts& actual) {
    return std::string(test_support::operation_name(operation)) + " " + describe(operands.left) + " " +
           describe(operands.right) + ": x87 " + describe(expected) + ", software " + describe(actual);
}

// How many random operand pairs each operation gets: a few seconds in all by default, more
// for a long run by hand (QUORVALE_SOFT_REAL_PAIRS=100000000).
std::uint64_t random_pairs() {
    if (const char* text = std::getenv("QUORVALE_SOFT_REAL_PAIRS")) {
        return std::strtoull(text, nullptr, 10);
    }
    return 500'000;
}

TEST(SoftExtendedReal, EveryOperationGivesTheBitsOfTheX87) {
    if constexpr (!test_support::have_x87) {
        GTEST_SKIP() << "no x87 on this processor: the recorded results check the software real instead";
    }
    const std::uint64_t pairs = random_pairs();
    for (const SoftOperation operation : test_support::soft_operations) {
        SCOPED_TRACE(std::string(test_support::operation_name(operation)));
        std::uint64_t mismatches = 0;
        const auto check = [&](const Operands& operands) {
            const RealParts expected = test_support::hardware_result(operation, operands);
            const RealParts actual = test_support::soft_result(operation, operands);
            if (!(expected == actual)) {
                if (++mismatches <= 10) {
                    ADD_FAILURE() << describe(operation, operands, expected, actual);
                }
            }
        };
        for (const Operands& operands : test_support::targeted_operands(operation)) {
            check(operands);
        }
        test_support::OperandSource source(0x50F7 + static_cast<std::uint64_t>(operation));
        for (std::uint64_t index = 0; index < pairs; ++index) {
            check(source.next(operation));
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

// The x87's results recorded on x86 for a selection of the same cases (targeted and random,
// every operation), which hold the software real to the hardware on every processor. On x86
// the live comparison above covers far more; this one is for the processors without an x87.
constexpr test_support::SoftCase recorded_cases[] = {
#include "soft_real_table.inc"
};

TEST(SoftExtendedReal, EveryOperationGivesTheResultsRecordedFromTheX87) {
    int mismatches = 0;
    for (const test_support::SoftCase& recorded : recorded_cases) {
        const RealParts actual = test_support::soft_result(recorded.operation, recorded.operands);
        if (!(actual == recorded.result) && ++mismatches <= 10) {
            ADD_FAILURE() << describe(recorded.operation, recorded.operands, recorded.result, actual);
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(std::size(recorded_cases), 5000u);
}

// The forms without a 128-bit integer type, which machines without one use, give the same
// products and quotients as the wide forms.
TEST(SoftExtendedReal, PortableWideArithmeticMatchesTheCompilersWideIntegers) {
    std::mt19937_64 generator(0x51DE);
    for (int index = 0; index < 100'000; ++index) {
        const std::uint64_t left = generator() >> (generator() % 64), right = generator() >> (generator() % 64);
        std::uint64_t high = 0, low = 0, portable_high = 0, portable_low = 0;
        soft_real_detail::multiply_wide(left, right, high, low);
        soft_real_detail::multiply_wide_portable(left, right, portable_high, portable_low);
        ASSERT_EQ(high, portable_high) << left << " x " << right;
        ASSERT_EQ(low, portable_low) << left << " x " << right;

        const std::uint64_t dividend = left | (std::uint64_t{1} << 63), divisor = right | (std::uint64_t{1} << 63);
        soft_real_detail::divide_significands(dividend, divisor, high, low);
        soft_real_detail::divide_significands_portable(dividend, divisor, portable_high, portable_low);
        ASSERT_EQ(high, portable_high) << dividend << " / " << divisor;
        // The portable form keeps three bits below the first 64 and a sticky bit.
        const std::uint64_t kept = ~std::uint64_t{0} << 61;
        ASSERT_EQ(low & kept, portable_low & kept) << dividend << " / " << divisor;
        ASSERT_EQ((low & ~kept) != 0, (portable_low & ~kept) != 0) << dividend << " / " << divisor;
    }
}

}  // namespace
}  // namespace quorvale
