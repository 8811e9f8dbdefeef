/*
 * Derives clock ticks and the time of day from the host's unit count, and waits for tick
 * boundaries.
 */
#include "device/clock.hpp"

#include "device/machine_core.hpp"

namespace quorvale {

std::uint64_t clock_units() {
    return host().now_units();
}

std::uint32_t time_of_day_ticks() {
    const std::uint64_t ticks = host().start_time_of_day_ticks() + clock_units() / units_per_tick;
    return static_cast<std::uint32_t>(ticks % ticks_per_day);
}

void wait_for_next_tick() {
    // At unit 70 this gives (70 / 32 + 1) * 32 = 96; exactly on 96, it gives 128.
    const std::uint64_t next_tick_unit = (clock_units() / units_per_tick + 1) * units_per_tick;
    while (clock_units() < next_tick_unit) {
        host().wait_for_time(next_tick_unit);
        throw_if_quit();
    }
}

}  // namespace quorvale
