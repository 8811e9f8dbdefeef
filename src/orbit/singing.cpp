#include "orbit/singing.hpp"

#include "device/real_conversions.hpp"
#include "device/runtime.hpp"
#include "device/tone.hpp"

namespace quorvale {

namespace {

// Both constants were single-precision values in the original program, widened exactly:
// 0.2 ticks is 6.4000001 tone units (6 once rounded), 0.01 s is 0.182 ticks (0 once rounded).
constexpr Real point_tone_ticks = widen(0.2f);
constexpr Real point_pause_seconds = widen(0.01f);

constexpr Real hertz_per_unit_of_sum = 10;
constexpr Real hertz_at_zero_sum = 440;

}  // namespace

std::int16_t tone_frequency(const LorenzState& state, SourceLocation where) {
    Real sum = state.y + state.x;
    sum = sum + state.z;
    Real value = sum * hertz_per_unit_of_sum;
    value = value + hertz_at_zero_sum;
    return round_to_int16(value, where);
}

std::int16_t sing_point(const LorenzState& state) {
    check_point();
    const std::int16_t frequency_hz = tone_frequency(state);
    check_point();
    play_tone(frequency_hz, point_tone_ticks);
    check_fault();
    check_point();
    pause(point_pause_seconds);
    return frequency_hz;
}

}  // namespace quorvale
