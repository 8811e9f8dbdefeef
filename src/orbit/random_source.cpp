#include "orbit/random_source.hpp"

#include <optional>
#include <random>

#include "device/program_random.hpp"
#include "device/real_conversions.hpp"

namespace quorvale {

namespace {

// The program's generator is the machine's. A 64-bit Mersenne twister gives the same
// sequence for the same seed on every implementation, and 64 random bits fill a Real's
// significand.
static_assert(std::mt19937_64::min() == 0 && std::mt19937_64::max() == ~std::uint64_t{0});

// 2^-64: a 64-bit integer times this is exact in the extended format.
constexpr Real two_to_minus_64 = 0x1p-64_real;

}  // namespace

void seed_random_unit(Real seconds) {
    // Every bit of the seed counts: the 64-bit significand and the sign and exponent word.
    const RealParts parts = parts_of(seconds);
    const std::uint64_t significand = parts.significand;
    const std::uint16_t sign_and_exponent = parts.sign_exponent;
    std::seed_seq sequence{static_cast<std::uint32_t>(significand), static_cast<std::uint32_t>(significand >> 32),
                           static_cast<std::uint32_t>(sign_and_exponent)};
    program_random_generator().seed(sequence);
}

void seed_pass_colors(std::uint64_t seed) {
    seed_random_unit(static_cast<Real>(seed));
}

void seed_pass_colors_when_fixed() {
    if (const std::optional<std::uint64_t> seed = machine().fixed_pass_seed()) {
        seed_pass_colors(*seed);
    }
}

Real random_unit() {
    // At most (2^64 - 1) x 2^-64, so always below 1.
    return static_cast<Real>(program_random_generator()()) * two_to_minus_64;
}

std::int16_t random_bright_color() {
    // The one place besides the title's note glyphs where the program rounds down: 7u is
    // below 7 for every u below 1, so the colour is 9 to 15.
    const Real u = random_unit();
    const Real color = 9 + floor(7 * u);
    return round_to_int16(color);
}

}  // namespace quorvale
