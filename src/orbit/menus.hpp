#pragma once

#include <optional>

#include "orbit/orbit_types.hpp"

namespace quorvale {

// Each returns the choice, or nothing for the exit choice ("x").
std::optional<OrbitPlane> choose_plane();
std::optional<SoundSetting> choose_sound();
LorenzParameters enter_parameters(OrbitPlane plane);

}  // namespace quorvale
