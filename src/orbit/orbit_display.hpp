#pragma once

#include <cstdint>

#include "orbit/orbit_types.hpp"

namespace quorvale {

enum class ProjectionSource { x, y, z };

// The pixel formula of one plane: column = column_scale x source + column_offset,
// row = row_offset - row_scale x source; each product rounded once, then the offset applied.
// Scales and offsets are whole numbers, converted exactly to reals where they are used; held
// as integers they reach the x87 as one integer operand instead of an 80-bit load.
struct PlaneProjection {
    ProjectionSource column_source;
    std::int16_t column_scale;
    std::int16_t column_offset;
    ProjectionSource row_source;
    std::int16_t row_scale;
    std::int16_t row_offset;
};

enum class PointSound { silent, sung };

struct PlotProfile {
    Real step;
    int last_counter_value;
    PointSound sound;
};

const PlaneProjection& plane_projection(OrbitPlane plane);
const PlotProfile& plot_profile(SoundSetting sound);

struct PixelPosition {
    Real column;
    Real row;
};

// The unrounded pixel of `state` on a plane (plot_point rounds it).
PixelPosition project(const PlaneProjection& projection, const LorenzState& state);

// The drawing of one pass, after its head has chosen the colour: from `state`, each point
// is plotted in `color` on the plane's projection (and sung in the singing profile), then
// the orbit steps on with the profile's step size, until the profile's last counter value
// + 1 points are done. `state` is left at the first point of the next pass.
void draw_pass(LorenzState& state, const LorenzParameters& parameters, OrbitPlane plane, SoundSetting sound,
               std::int16_t color);

// Switches to graphics mode 12 and draws the orbit from the start point, pass after pass in
// new bright colours, until Esc is read at the start of a pass; returns in graphics mode.
void run_orbit_display(OrbitPlane plane, SoundSetting sound, const LorenzParameters& parameters);

}  // namespace quorvale
