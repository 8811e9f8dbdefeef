/*
 * Checks that the random source can be seeded and that its numbers are spread evenly. Each test
 * holds a BoundMachine, seeds the source and then draws from it, so every run sees the same
 * numbers and the statistical bounds cannot fail by chance from one run to the next.
 */
#include "orbit/random_source.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "../support/machine_test.hpp"

namespace quorvale {
namespace {

std::vector<Real> draws(Real seed, int count) {
    // Seeding on every call restarts the sequence, so two calls can be compared from their first
    // number.
    seed_random_unit(seed);
    std::vector<Real> values;
    for (int index = 0; index < count; ++index) {
        values.push_back(random_unit());
    }
    return values;
}

TEST(RandomSource, TheSameSeedGivesTheSameSequenceAndOtherSeedsOthers) {
    const test_support::BoundMachine bound;
    EXPECT_EQ(draws(43200.5_real, 100), draws(43200.5_real, 100));
    // Seeds a fraction of a second apart, or differing in one low bit, are different seeds.
    EXPECT_NE(draws(43200.5_real, 100), draws(43200.55_real, 100));
    // The second seed is 1 plus 2^-63, the next Real above 1, so a seed narrowed to double on the
    // way would fail here.
    EXPECT_NE(draws(1, 100), draws(real_from_parts(0x3FFF, 0x8000000000000001), 100));
    // The two zeros compare equal as numbers and differ only in the sign bit, so the seed has to
    // be taken from the bits.
    EXPECT_NE(draws(0, 100), draws(-0.0_real, 100));
}

TEST(RandomSource, UnitsLieInZeroToOneAndSpreadEvenly) {
    const test_support::BoundMachine bound;
    constexpr int count = 70000;
    const std::vector<Real> values = draws(12345, count);
    std::array<int, 10> deciles{};
    for (const Real value : values) {
        ASSERT_GE(value, 0);
        ASSERT_LT(value, 1);
        // 0.37 counts in decile 3. A value of 1 would index element 10, past the end, so the range
        // checks above are ASSERTs that stop the test first.
        ++deciles[round_to_int64(floor(value * 10))];
    }
    for (const int in_decile : deciles) {
        // 7000 expected; the bound is over six standard deviations.
        EXPECT_NEAR(in_decile, count / 10, 500);
    }
}

TEST(RandomSource, BrightColoursAreNineToFifteenWithEqualChance) {
    const test_support::BoundMachine bound;
    seed_random_unit(777);
    constexpr int count = 70000;
    std::array<int, 16> times{};
    for (int index = 0; index < count; ++index) {
        const std::int16_t color = random_bright_color();
        ASSERT_GE(color, 9);
        ASSERT_LE(color, 15);
        ++times[color];
    }
    for (int color = 9; color <= 15; ++color) {
        // 10000 are expected for each colour with a standard deviation of about 93, so the bound
        // is over five of them.
        EXPECT_NEAR(times[color], count / 7, 500) << "colour " << color;
    }
}

}  // namespace
}  // namespace quorvale
