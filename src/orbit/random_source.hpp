#pragma once

#include <cstdint>

#include "real/extended_real.hpp"

namespace quorvale {

// Seeds the one generator behind random_unit; the program does it once, at start-up, with
// the time of day in seconds.
void seed_random_unit(Real seconds);

// A uniform pseudo-random real in [0, 1).
Real random_unit();

// 9 + floor(7 u) with u a new random_unit: the bright colours 9-15 with equal chance.
std::int16_t random_bright_color();

}  // namespace quorvale
