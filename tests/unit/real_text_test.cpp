#include "device/real_text.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "soft_real_cases.hpp"

namespace quorvale {
namespace {

TEST(RealText, WritesRealsAsGlibcWritesAnX87LongDouble) {
    struct Case {
        RealParts parts;
        const char* text;
    };
    const Case cases[] = {
        {{0x4000, 0xC90FDAA22168C235}, "0xc.90fdaa22168c235p-2"},
        {{0x4002, 0xA000000000000000}, "0xap+0"},
        {{0x3FFF, 0x8000000000000000}, "0x8p-3"},
        {{0x0000, 0}, "0x0p+0"},
        {{0x8000, 0}, "-0x0p+0"},
        {{0x0000, 1}, "0x0.000000000000001p-16385"},
        {{0x0000, 0x7FFFFFFFFFFFFFFF}, "0x7.fffffffffffffffp-16385"},
        {{0x0001, 0x8000000000000000}, "0x8p-16385"},
        {{0x7FFE, 0xFFFFFFFFFFFFFFFF}, "0xf.fffffffffffffffp+16380"},
        {{0x7FFF, 0x8000000000000000}, "inf"},
        {{0xFFFF, 0x8000000000000000}, "-inf"},
        {{0x7FFF, 0xC000000000000000}, "nan"},
        {{0xFFFF, 0xC000000000000000}, "-nan"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hexadecimal_text(real_from_parts(c.parts.sign_exponent, c.parts.significand)), c.text);
    }
}

// Where glibc has an x87 long double to print, every value the generators make, and every
// encoding (unnormals, pseudo-denormals and pseudo-NaNs among them), prints as glibc prints
// it.
#if QUORVALE_TEST_HAVE_X87
// The text glibc's printf("%La") gives for the x87 value with these bits.
std::string glibc_text(const RealParts& parts) {
    char text[64];
    std::snprintf(text, sizeof text, "%La", test_support::hardware_of(parts));
    return text;
}

TEST(RealText, MatchesGlibcOnRandomAndSpecialValues) {
    std::vector<RealParts> values = test_support::special_values();
    test_support::OperandSource source(0x7E47);
    std::mt19937_64 generator(0x7E47);
    for (int index = 0; index < 20'000; ++index) {
        values.push_back(source.next(test_support::SoftOperation::add).left);
        values.push_back({static_cast<std::uint16_t>(generator()), generator()});
    }
    for (const RealParts& parts : values) {
        ASSERT_EQ(hexadecimal_text(real_from_parts(parts.sign_exponent, parts.significand)), glibc_text(parts))
            << std::hex << parts.sign_exponent << ":" << parts.significand;
    }
}
#endif

}  // namespace
}  // namespace quorvale
