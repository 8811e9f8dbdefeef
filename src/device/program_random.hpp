#pragma once

#include <random>

namespace quorvale {

// The bound machine's random generator, the program's RANDOMIZE and RND (orbit/random_source).
// Program thread only.
std::mt19937_64& program_random_generator();

}  // namespace quorvale
