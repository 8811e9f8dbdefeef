#include "host/desktop/steady_clock_host.hpp"

#include "device/host_contract.hpp"
#include "host/common/host_clock.hpp"

namespace quorvale {

SteadyClockHost::SteadyClockHost(std::chrono::nanoseconds longest_wait, std::uint32_t start_ticks)
    : start_(std::chrono::steady_clock::now()), longest_wait_(longest_wait), start_ticks_(start_ticks) {}

std::uint64_t SteadyClockHost::now_units() {
    return tone_units_in(std::chrono::steady_clock::now() - start_);
}

void SteadyClockHost::wait_for_time(std::uint64_t deadline_units) {
    before_waiting_for_time();
    // The bell first: a ring for the rest below wakes the wait.
    const std::uint32_t seen = machine().doorbell().value();
    const ProgramRest::Waiting waiting(rest_, ProgramRest::Kind::for_time);
    if (machine().quit_requested()) {
        return;
    }
    const std::uint64_t now = now_units();
    if (now >= deadline_units) {
        return;
    }
    machine().doorbell().wait(seen, time_for_tone_units(deadline_units - now, longest_wait_));
}

void SteadyClockHost::wait_for_key() {
    const std::uint32_t seen = machine().doorbell().value();
    const ProgramRest::Waiting waiting(rest_, ProgramRest::Kind::for_anything);
    if (machine().key_waiting() || machine().quit_requested()) {
        return;
    }
    machine().doorbell().wait(seen, longest_wait_);
}

void SteadyClockHost::wait_for_key_press() {
    Machine& current = machine();
    const std::uint64_t presses_before = current.key_presses();
    const ProgramRest::Waiting waiting(rest_, ProgramRest::Kind::for_anything);
    for (;;) {
        // The bell's count is read before the conditions, so that a press or a quit in
        // between ends the wait at once instead of being missed.
        const std::uint32_t seen = current.doorbell().value();
        if (current.quit_requested() || current.key_presses() != presses_before) {
            return;
        }
        current.doorbell().wait(seen, longest_wait_);
    }
}

std::uint64_t SteadyClockHost::elapsed_ms() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
}

}  // namespace quorvale
