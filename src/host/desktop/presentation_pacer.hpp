#pragma once

#include <chrono>
#include <cstdint>

#include "host/desktop/presentation_gate.hpp"

namespace quorvale {

// The window thread's clock, as the presentation pacer sees it: a steady clock in a window, a
// virtual one in tests.
class PacingClock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual time_point now() = 0;
    virtual void sleep_for(std::chrono::nanoseconds length) = 0;

protected:
    ~PacingClock() = default;
};

// The presentation gate as the presentation pacer sees it: PresentationGate's window-thread side, or a
// program's parking played by a test.
class ParkingGate {
public:
    virtual bool program_waiting() const = 0;
    virtual std::uint32_t waits_begun() const = 0;
    virtual void presented() = 0;

protected:
    ~ParkingGate() = default;
};

// The window thread's side of a PresentationGate.
class PresentationGateParking final : public ParkingGate {
public:
    explicit PresentationGateParking(PresentationGate& gate) : gate_(gate) {}
    bool program_waiting() const override { return gate_.program_waiting(); }
    std::uint32_t waits_begun() const override { return gate_.waits_begun(); }
    void presented() override { gate_.presented(); }

private:
    PresentationGate& gate_;
};

// The steady clock and a real sleep.
class SteadyPacingClock final : public PacingClock {
public:
    time_point now() override;
    void sleep_for(std::chrono::nanoseconds length) override;
};

// When a window shows frames, and when a frame lets a program parked at the presentation gate go
// on. A program that waits for frames is let go at every frame while its passes change
// the picture (the title's flicker); once a whole pass has changed nothing (a menu waiting
// for its key) it stays parked until a key, a trap, a quit or the gate's bound lets it go.
// After a few frames with nothing new to show, and no cursor blinking, frames come less
// often; any event brings the full rate back at once. Window thread only.
//
// At each frame, in order: begin_frame (which may wait a short, bounded while for the
// program to finish its pass), the host's drawing, end_frame.
class PresentationPacer {
public:
    using time_point = PacingClock::time_point;

    // The picture is presented once per display frame, paced by the clock (under Xvfb a
    // swap interval is only pretended).
    static constexpr auto frame_period = std::chrono::nanoseconds(1'000'000'000 / 60);
    // After this many frames with nothing new, the window rests at resting_frame_period.
    static constexpr int frames_before_resting = 6;
    static constexpr auto resting_frame_period = std::chrono::milliseconds(50);
    // At a frame, a program that parks once a frame but is still in its pass is given this
    // long to finish it, so that the frame shows the whole pass.
    static constexpr auto pass_finish_bound = std::chrono::milliseconds(4);

    // Returns whether the program is parked in a wait that began after the last frame let
    // it go, its pass finished. When the program was let go at the last frame and has not
    // parked again yet, it is in the middle of its pass (redrawing the title's border,
    // say), which takes it microseconds; a loaded machine may not have run it yet, so it
    // gets until pass_finish_bound to park. A key that made it leave its loop, or a quit,
    // ends that wait only by the bound or the quit.
    bool begin_frame(const ParkingGate& gate, PacingClock& clock) const;

    // After the frame: `parked` is what begin_frame returned, `presented` whether a new
    // picture was shown, `held` whether a picture was kept back (reduced motion's hold).
    // Lets the program go unless it was held or a whole pass changed nothing.
    void end_frame(ParkingGate& gate, bool parked, bool presented, bool held);

    // Events came: whatever they bring is shown at the next display frame. Returns when the
    // next frame is due, given when it was due.
    time_point events_arrived(time_point due, time_point now);

    // When the frame after the one due at `due`, just shown at `now`, is due; a window that
    // fell behind starts afresh from now.
    time_point next_frame(time_point due, time_point now, bool cursor_visible) const;

    // Frames in a row that presented nothing new since the last presented one or event.
    int unchanged_frames() const { return unchanged_frames_; }

private:
    bool parked_since_last_release(const ParkingGate& gate) const;

    bool parked_at_last_frame_ = false;
    std::uint32_t waits_at_last_release_ = 0;
    int unchanged_frames_ = 0;
};

}  // namespace quorvale
