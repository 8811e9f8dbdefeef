#pragma once

#include <cstdint>

#include "real/extended_real.hpp"

namespace quorvale {

// Seeds the one generator behind random_unit; the program does it once, at start-up, with
// the time of day in seconds.
void seed_random_unit(Real seconds);

// Seeds the generator for the passes of an orbit display from a fixed seed: as the program
// seeds it at start-up for a time of day of `seed` seconds (exact: a Real holds every 64-bit
// integer). The passes' colours then depend on the seed alone, not on how many draws the
// title's flicker and the menus made before, which depends on their timing. The desktop's
// --seed N and the tracer's seed both mean this.
void seed_pass_colors(std::uint64_t seed);

// At the start of every orbit display: seed_pass_colors with the machine's fixed pass seed,
// when the host fixed one; otherwise the generator goes on as it stands.
void seed_pass_colors_when_fixed();

// A uniform pseudo-random real in [0, 1).
Real random_unit();

// 9 + floor(7 u) with u a new random_unit: the bright colours 9-15 with equal chance.
std::int16_t random_bright_color();

}  // namespace quorvale
