#pragma once

#include <chrono>
#include <cstdint>

namespace quorvale {

// The conversions between a real clock and the machine's time: tone units of 2,048 timer
// clocks (2,048 / 1,193,182 s) and clock ticks of 65,536 timer clocks. All exact integer
// arithmetic, rounding down, so a clock read twice never runs backwards.

// Whole tone units in `elapsed` (negative durations count as none).
std::uint64_t tone_units_in(std::chrono::nanoseconds elapsed);

// The time from now until `units` more tone units have passed, rounded up so that a wait
// of this length reaches them; at most `limit`.
std::chrono::nanoseconds time_for_tone_units(std::uint64_t units, std::chrono::nanoseconds limit);

// Clock ticks since midnight for a local time of day given as seconds since midnight and
// the nanoseconds into that second; within a day's ticks even on a leap second.
std::uint32_t ticks_since_midnight(std::uint32_t seconds_since_midnight, std::uint32_t nanoseconds);

// The same for the local time of day of `moment`.
std::uint32_t local_ticks_since_midnight(std::chrono::system_clock::time_point moment);

}  // namespace quorvale
