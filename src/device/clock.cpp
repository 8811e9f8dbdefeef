#include "device/clock.hpp"

#include "device/host.hpp"
#include "device/machine.hpp"
// Placeholder until this unit is written.
namespace quorvale {
std::uint64_t clock_units() { return host().now_units(); }
std::uint32_t time_of_day_ticks() { return host().start_time_of_day_ticks(); }
void wait_for_next_tick() {}
}  // namespace quorvale
