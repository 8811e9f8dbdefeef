#include "real/soft_extended_real.hpp"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

#include "real/soft_real_literal.hpp"
#include "soft_real_cases.hpp"

namespace quorvale {
namespace {

using test_support::Operands;
using test_support::SoftOperation;

constexpr RealParts parts_of_soft_literal(SoftExtendedReal value) {
    return {value.sign_exponent(), value.significand()};
}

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

// Where there is an x87, every operation gives its bits, on targeted and random operands
// (elsewhere the x87's recorded results below hold the software real to it).
#if QUORVALE_TEST_HAVE_X87
// How many random operand pairs each operation gets: a few seconds in all by default, more
// for a long run by hand (QUORVALE_SOFT_REAL_PAIRS=100000000).
std::uint64_t random_pairs() {
    if (const char* text = std::getenv("QUORVALE_SOFT_REAL_PAIRS")) {
        return std::strtoull(text, nullptr, 10);
    }
    return 500'000;
}

TEST(SoftExtendedReal, EveryOperationGivesTheBitsOfTheX87) {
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
#endif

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

// The same over every targeted case and a long random run of each operation, by digests of
// the results recorded from the x87 (on x86 the x87's own digests are checked too, so that
// the recording stays true to the cases).
TEST(SoftExtendedReal, EveryOperationGivesTheDigestsRecordedFromTheX87) {
    struct RecordedDigest {
        SoftOperation operation;
        std::uint64_t digest;
    };
    constexpr RecordedDigest recorded_digests[] = {
#include "soft_real_digests.inc"
    };
    ASSERT_EQ(std::size(recorded_digests), test_support::soft_operations.size());
    for (const RecordedDigest& recorded : recorded_digests) {
        SCOPED_TRACE(std::string(test_support::operation_name(recorded.operation)));
        EXPECT_EQ(test_support::result_digest(recorded.operation, test_support::soft_result), recorded.digest);
        if constexpr (test_support::have_x87) {
            EXPECT_EQ(test_support::result_digest(recorded.operation, test_support::hardware_result), recorded.digest);
        }
    }
}

// Literals read at compile time round once to nearest, ties to even, as the compiler and the
// C library round a long double: ties and near-ties at the last place, values at and past
// the largest finite one, denormals and the values that round to zero. The expected bits
// are glibc's strtold on x86, which the test asks again where it can. The reader runs at run
// time here, since the literals at the bottom of the range take longer at compile time than
// Clang allows by default; the same code makes the _soft and _real literals.
static_assert(parts_of_soft_literal(2.7_soft) == RealParts{0x4000, 0xACCCCCCCCCCCCCCD});
static_assert(parts_of_soft_literal(0x1p-64_soft) == RealParts{0x3FBF, 0x8000000000000000});
static_assert(parts_of_soft_literal(0xc.46052028a20979bp+13603_soft) == RealParts{0x7525, 0xC46052028A20979B});
static_assert(parts_of_soft_literal(67'108'863.984375_soft) == RealParts{0x4018, 0xFFFFFFFF00000000});

TEST(SoftExtendedReal, LiteralsRoundAsTheCompilerRoundsALongDouble) {
    struct Case {
        const char* text;
        RealParts expected;
    };
    const Case cases[] = {
        {"0", {0x0000, 0x0000000000000000}},
        {"1", {0x3fff, 0x8000000000000000}},
        {"10", {0x4002, 0xa000000000000000}},
        {"2.7", {0x4000, 0xaccccccccccccccd}},
        {"3.171574361", {0x4000, 0xcafb130754ef2bd9}},
        {"0.0004", {0x3ff3, 0xd1b71758e219652c}},
        {"0.1", {0x3ffb, 0xcccccccccccccccd}},
        {"1e-5", {0x3fee, 0xa7c5ac471b478423}},
        {"123456789012345678901234567890", {0x405f, 0xc77487fb61b9f077}},
        {"67'108'863.984375", {0x4018, 0xffffffff00000000}},
        {"2147483647.5", {0x401d, 0xffffffff00000000}},
        {"1e4000", {0x73e6, 0xd1ba8323fe558c61}},
        {"1e4932", {0x7ffe, 0xd72cb2a95c7ef6cd}},
        {"1.18973149535723176502e+4932", {0x7ffe, 0xffffffffffffffff}},
        {"1.18973149535723176508e+4932", {0x7fff, 0x8000000000000000}},
        {"1.1897314953572317651e+4932", {0x7fff, 0x8000000000000000}},
        {"1e-4940", {0x0000, 0x0000000663278e62}},
        {"1e-4960", {0x0000, 0x0000000000000000}},
        {"3.64519953188247460253e-4951", {0x0000, 0x0000000000000001}},
        {"1.8225997659412373012e-4951", {0x0000, 0x0000000000000000}},
        {"1.8225997659412373013e-4951", {0x0000, 0x0000000000000001}},
        {"3.36210314311209350626e-4932", {0x0001, 0x8000000000000000}},
        {"4.9406564584124654e-324", {0x3bcc, 0xffffffffffffff64}},
        {"0x1p-64", {0x3fbf, 0x8000000000000000}},
        {"0xc.46052028a20979bp+13603", {0x7525, 0xc46052028a20979b}},
        {"0x1.0000000000000001p0", {0x3fff, 0x8000000000000000}},
        {"0x1.0000000000000003p0", {0x3fff, 0x8000000000000002}},
        {"0x1.00000000000000010000000001p0", {0x3fff, 0x8000000000000001}},
        {"0x1.0000000000000000ffffffffffp0", {0x3fff, 0x8000000000000000}},
        {"0x1.00000000000000018p0", {0x3fff, 0x8000000000000001}},
        {"0x1.000000000000000081p0", {0x3fff, 0x8000000000000000}},
        {"0xf.fffffffffffffff8p+16380", {0x7fff, 0x8000000000000000}},
        {"0xf.fffffffffffffff7p+16380", {0x7ffe, 0xffffffffffffffff}},
        {"0x1p-16445", {0x0000, 0x0000000000000001}},
        {"0x1p-16446", {0x0000, 0x0000000000000000}},
        {"0x1.8p-16446", {0x0000, 0x0000000000000001}},
        {"0x0.00000000000000001p0", {0x3fbb, 0x8000000000000000}},
        {"0x1p16384", {0x7fff, 0x8000000000000000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(describe(test_support::parts_of_soft(soft_literal_detail::read_literal(c.text))),
                  describe(c.expected));
        if constexpr (test_support::have_x87) {
            std::string digits;
            for (const char character : std::string_view(c.text)) {
                if (character != '\'') {
                    digits += character;
                }
            }
            EXPECT_EQ(describe(test_support::parts_of_hardware(std::strtold(digits.c_str(), nullptr))),
                      describe(c.expected));
        }
    }
}

// The literal reader runs at compile time, but it is the same code at run time: where
// strtold reads an x87 long double, random decimal and hexadecimal texts over the whole range
// read as it reads them.
#if QUORVALE_TEST_HAVE_X87
TEST(SoftExtendedReal, RandomLiteralTextsReadAsStrtoldReadsThem) {
    std::mt19937_64 generator(0x11E7);
    for (int index = 0; index < 3000; ++index) {
        std::string text;
        const bool hexadecimal = index % 3 == 0;
        const int digits = 1 + static_cast<int>(generator() % 30);
        text += hexadecimal ? "0x" : "";
        for (int digit = 0; digit < digits; ++digit) {
            text += "0123456789abcdef"[generator() % (hexadecimal ? 16 : 10)];
            if (digit == 0 && generator() % 2 == 0) {
                text += '.';
            }
        }
        const long exponent =
            static_cast<long>(generator() % (hexadecimal ? 33000 : 9950)) - (hexadecimal ? 16500 : 4975);
        text += (hexadecimal ? "p" : "e") + std::to_string(exponent);
        SCOPED_TRACE(text);
        const RealParts expected = test_support::parts_of_hardware(std::strtold(text.c_str(), nullptr));
        EXPECT_EQ(describe(test_support::parts_of_soft(soft_literal_detail::read_literal(text.c_str()))),
                  describe(expected));
    }
}
#endif

// The forms without a 128-bit integer type, which machines without one use, give the same
// products and quotients as the wide forms, also for factors of at most 32 bits at the top.
TEST(SoftExtendedReal, PortableWideArithmeticMatchesTheCompilersWideIntegers) {
    std::mt19937_64 generator(0x51DE);
    for (int index = 0; index < 100'000; ++index) {
        std::uint64_t left = generator();
        left >>= generator() % 64;
        std::uint64_t right = generator();
        right >>= generator() % 64;
        // Factors whose low 32 bits are clear, which take the shorter product.
        if (index % 8 == 1) {
            left &= ~std::uint64_t{0xFFFF'FFFF};
        } else if (index % 8 == 2) {
            right &= ~std::uint64_t{0xFFFF'FFFF};
        } else if (index % 8 == 3) {
            left &= ~std::uint64_t{0xFFFF'FFFF};
            right &= ~std::uint64_t{0xFFFF'FFFF};
        }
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
