#pragma once

#include <cstdint>

#include "orbit/orbit_types.hpp"
#include "orbit/point_loop.hpp"

namespace quorvale {

const PlaneProjection& plane_projection(OrbitPlane plane);
const PlotProfile& plot_profile(SoundSetting sound);

// The unrounded pixel of `state` on a plane (plot_point rounds it).
PixelPosition project(const PlaneProjection& projection, const LorenzState& state);

// The drawing of one pass (run_pass of point_loop.hpp, watched by nobody). `state` is left
// at the first point of the next pass.
void draw_pass(LorenzState& state, const LorenzParameters& parameters, OrbitPlane plane, SoundSetting sound,
               std::int16_t color);

// Switches to graphics mode 12 and draws the orbit from the start point, pass after pass in
// new bright colours, until Esc is read at the start of a pass; returns in graphics mode.
void run_orbit_display(OrbitPlane plane, SoundSetting sound, const LorenzParameters& parameters);

}  // namespace quorvale
