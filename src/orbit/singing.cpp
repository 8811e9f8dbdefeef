#include "orbit/singing.hpp"
// Placeholder until this unit is written.
namespace quorvale {
std::int16_t tone_frequency(const LorenzState&, std::source_location) { return 440; }
void sing_point(const LorenzState&) {}
}  // namespace quorvale
