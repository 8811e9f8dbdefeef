#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace quorvale {

class Machine;

// Where the program thread, waiting in a text screen, meets the window's frames. The
// program parks in wait_for_frame after an empty poll; the window thread, at each frame,
// sees whether it is parked (then the screen memory holds one finished pass of the
// program's loop and can be shown as it is), shows it, and calls frame_shown, which lets
// the program run its next pass. A key, a trap or a quit (each rings the program doorbell)
// ends the wait at once, so a key is answered within the frame it comes in.
class FrameGate {
public:
    explicit FrameGate(Machine& machine) : machine_(machine) {}

    // Program thread. Returns when a frame has been shown since the call began, a key is
    // waiting, or a quit has been requested; never later than `longest` after a frame was
    // due, so a window that stops showing frames cannot hold the program for long.
    void wait_for_frame(std::chrono::nanoseconds longest);

    // Window thread.
    bool program_waiting() const { return waiting_.load(std::memory_order_acquire); }
    void frame_shown();

    // Frames shown, and waits begun, since the start.
    std::uint32_t frames_shown() const { return frames_.load(std::memory_order_acquire); }
    std::uint32_t waits_begun() const { return waits_.load(std::memory_order_acquire); }

private:
    Machine& machine_;
    std::atomic<std::uint32_t> frames_{0};
    std::atomic<std::uint32_t> waits_{0};
    std::atomic<bool> waiting_{false};
};

}  // namespace quorvale
