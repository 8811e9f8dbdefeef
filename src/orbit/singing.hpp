#pragma once

#include <cstdint>

#include "orbit/orbit_types.hpp"
#include "platform/source_location.hpp"

namespace quorvale {

// The tone of one point: round((y + x + z) x 10 + 440), ties to even; run-time error 6 when
// it does not fit 16 bits.
std::int16_t tone_frequency(const LorenzState& state, SourceLocation where = SourceLocation::current());

// The singing profile's work for one drawn point: the tone for 0.2 ticks, then a pause of 0.01 s.
void sing_point(const LorenzState& state);

}  // namespace quorvale
