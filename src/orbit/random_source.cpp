#include "orbit/random_source.hpp"
// Placeholder until this unit is written.
namespace quorvale {
void seed_random_unit(Real) {}
Real random_unit() { return 0; }
std::int16_t random_bright_color() { return 9; }
}  // namespace quorvale
