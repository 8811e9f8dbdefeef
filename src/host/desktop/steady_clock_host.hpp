#pragma once

#include <chrono>
#include <cstdint>

#include "device/host_contract.hpp"
#include "host/desktop/program_rest.hpp"

namespace quorvale {

// The clock of a host that runs in real time: the steady clock counted in tone units from
// the host's start (host_clock's conversions). A wait for time ends at its deadline, when
// the doorbell rings (the player moves on, a key comes, a quit is asked for), or after
// `longest_wait` at most, which only bounds the cost of a missed ring; a wait for a key
// ends when one is waiting or a quit is asked for, or after the same bound. The model
// real-time host (real_time_host.hpp) builds on it, and so do the tools and tests that drive
// a SpeakerOutput in real time.
class SteadyClockHost : public Host {
public:
    explicit SteadyClockHost(std::chrono::nanoseconds longest_wait, std::uint32_t start_ticks = 0);

    std::uint64_t now_units() override;
    std::uint32_t start_time_of_day_ticks() override { return start_ticks_; }
    void wait_for_time(std::uint64_t deadline_units) override;
    void wait_for_key() override;
    bool has_graphics_display() override { return false; }
    void hold_final_report() override {}

    // Whole milliseconds since the host started.
    std::uint64_t elapsed_ms() const;

    // Program thread: blocks until a key is pressed after the call began (Machine::
    // key_presses) or a quit is requested; the hold of a final report in a window.
    void wait_for_key_press();

    // The program's waits are marked at `rest` (a video's frames are taken at them), from
    // before the program runs.
    void rest_at_waits(ProgramRest* rest) { rest_ = rest; }

protected:
    ProgramRest* program_rest() const { return rest_; }
    // Called first by every wait for time (the SDL host wakes its silent timer here).
    virtual void before_waiting_for_time() {}

private:
    const std::chrono::steady_clock::time_point start_;
    const std::chrono::nanoseconds longest_wait_;
    const std::uint32_t start_ticks_;
    ProgramRest* rest_ = nullptr;
};

}  // namespace quorvale
