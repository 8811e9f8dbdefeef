#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace quorvale {

class Host;

// Wakes the program thread when something it may be waiting for has happened: a key was
// queued, the tone player moved on, a quit was requested. Ringing never blocks or locks,
// so the audio callback may ring it.
class Doorbell {
public:
    std::uint32_t value() const { return rings_.load(std::memory_order_acquire); }
    void ring();
    // Returns once the bell has rung since `seen` was read, or after `timeout`.
    void wait(std::uint32_t seen, std::chrono::nanoseconds timeout);

private:
    std::atomic<std::uint32_t> rings_{0};
};

extern Doorbell program_doorbell;

// The host the device services run on; set by run_frame (and by tests).
Host& host();
void set_host(Host* host);
// The host, or null while none is set (unit tests of single services run without one).
Host* current_host();

// Puts every single instance of the machine back in its start-up state: screen memory,
// console, key queue, tone queue and player, traps, pending fault, quit request.
void reset_machine();

}  // namespace quorvale
