#include "orbit/menus.hpp"
// Placeholder until this unit is written.
namespace quorvale {
std::optional<OrbitPlane> choose_plane() { return OrbitPlane::xy; }
std::optional<SoundSetting> choose_sound() { return SoundSetting::off; }
LorenzParameters enter_parameters(OrbitPlane) { return {10, 28, 2.7L}; }
}  // namespace quorvale
