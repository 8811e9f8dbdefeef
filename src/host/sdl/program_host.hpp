#pragma once

#include <chrono>

#include "device/machine.hpp"
#include "host/common/host_clock.hpp"
#include "host/common/presentation_gate.hpp"
#include "host/common/steady_clock_host.hpp"
#include "host/sdl/speaker_output.hpp"

namespace quorvale {

// How long a wait on the program thread may sleep before it looks again; everything it
// waits for rings the doorbell, so this only bounds the cost of a missed ring.
inline constexpr auto longest_program_wait = std::chrono::milliseconds(250);
// A program parked until the next presented picture goes on after this long even if none
// came.
inline constexpr auto longest_presentation_wait = std::chrono::milliseconds(100);

// The host the device services see in the desktop program: the steady clock, the sound
// output's silent timer kept ticking while the program waits for time, idle key polls paced
// by the window's presented pictures, and the hold of a final report until a key press.
class SdlHost final : public SteadyClockHost {
public:
    explicit SdlHost(Machine& machine)
        : SteadyClockHost(longest_program_wait, local_ticks_since_midnight(std::chrono::system_clock::now())),
          machine_(machine),
          presentation_gate_(machine) {}

    bool has_graphics_display() override { return true; }

    void key_poll(bool idle) override {
        if (idle) {
            presentation_gate_.wait_for_presentation(longest_presentation_wait);
        }
    }

    // The report stays in the window until the user presses a key after it appeared (F1
    // included, which the key queue never sees) or closes the window.
    void hold_final_report() override { wait_for_key_press(); }

    Machine& machine() { return machine_; }
    PresentationGate& presentation_gate() { return presentation_gate_; }
    // The sound output whose silent timer must tick while the program waits for time.
    void set_speaker(SpeakerOutput* speaker) { speaker_ = speaker; }

private:
    void before_waiting_for_time() override {
        if (speaker_ != nullptr) {
            speaker_->keep_time();
        }
    }

    Machine& machine_;
    PresentationGate presentation_gate_;
    SpeakerOutput* speaker_ = nullptr;
};

}  // namespace quorvale
