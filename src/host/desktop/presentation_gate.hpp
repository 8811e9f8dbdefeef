#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace quorvale {

class Machine;

// Where the program thread, waiting in a text screen, meets the pictures the window
// presents. The program parks in wait_for_presentation after an idle key poll; the window
// thread, at each display frame, sees whether it is parked (then the screen memory holds
// one finished pass of the program's loop and can be shown as it is), presents it, and
// calls presented, which lets the program run its next pass. A key, a trap or a quit (each rings the machine's
// doorbell) ends the wait at once, so a key is answered within the frame it comes in.
class PresentationGate {
public:
    explicit PresentationGate(Machine& machine) : machine_(machine) {}

    // Program thread. Returns when a picture has been presented since the call began, a key
    // is waiting, or a quit has been requested; never later than `longest` after a frame
    // was due, so a window that stops presenting cannot hold the program for long.
    void wait_for_presentation(std::chrono::nanoseconds longest);

    // Window thread.
    bool program_waiting() const { return waiting_.load(std::memory_order_acquire); }
    void presented();

    // Pictures presented, and waits begun, since the start.
    std::uint32_t presentations() const { return presentations_.load(std::memory_order_acquire); }
    std::uint32_t waits_begun() const { return waits_.load(std::memory_order_acquire); }

private:
    Machine& machine_;
    std::atomic<std::uint32_t> presentations_{0};
    std::atomic<std::uint32_t> waits_{0};
    std::atomic<bool> waiting_{false};
};

}  // namespace quorvale
