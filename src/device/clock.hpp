#pragma once

#include <cstdint>

#include "real/extended_real.hpp"

namespace quorvale {

// The PC's clock tick: the 8253/8254 timer's input clock of 1,193,182 Hz divided by 65,536.
inline constexpr std::uint32_t timer_input_hz = 1'193'182;
inline constexpr std::uint32_t timer_clocks_per_tick = 65'536;
// A tone unit is 1/32 of a tick: 2,048 timer clocks.
inline constexpr std::uint32_t units_per_tick = 32;
inline constexpr std::uint32_t timer_clocks_per_unit = timer_clocks_per_tick / units_per_tick;
// Seconds become ticks by this factor (exact in every format); ticks become seconds by the
// double-precision constant below, widened.
inline constexpr Real ticks_per_second = 18.20648193359375_real;
inline constexpr Real seconds_per_tick = widen(0.05492549321979919);
// Ticks from one midnight to the next, as the BIOS counts them.
inline constexpr std::uint32_t ticks_per_day = 1'573'040;

// Tone units since the machine started (the host's clock).
std::uint64_t clock_units();
// The time of day: clock ticks since midnight.
std::uint32_t time_of_day_ticks();
// Waits until the time of day advances to its next clock tick (no check point inside).
void wait_for_next_tick();

}  // namespace quorvale
