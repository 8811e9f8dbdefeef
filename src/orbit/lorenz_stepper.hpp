#pragma once

#include <source_location>

#include "device/frame.hpp"
#include "orbit/orbit_types.hpp"

namespace quorvale {

// The two step sizes, written as single-precision constants and widened exactly.
inline constexpr Real silent_step = widen(0.0004f);   // 13743895 x 2^-35
inline constexpr Real singing_step = widen(0.004f);   // 8589935 x 2^-31
// Every orbit starts at x = y = z = 3.141593, a double-precision constant widened exactly.
inline constexpr Real lorenz_start_value = widen(3.141593);

inline LorenzState lorenz_start_state() { return {lorenz_start_value, lorenz_start_value, lorenz_start_value}; }

// One step of the sequential explicit scheme: x first, then y with the new x, then z with
// the new x and y; each operation rounded on its own, in exactly this order and grouping.
// An overflow in an update is run-time error 6, raised before the value is stored.
void lorenz_step(LorenzState& state, const LorenzParameters& parameters, Real step);

}  // namespace quorvale
