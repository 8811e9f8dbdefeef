/*
 * Runs a program in real time once its host has filled the required duties. The duty calls only
 * record choices in plain members, so they belong before run(), which checks them and then runs
 * the machine on the calling thread. Meanwhile present_until_finished loops on the presenting
 * thread until the program's end is flagged or the quit grace runs out. The program's waits come
 * back through key_poll and before_waiting_for_time, which act on the recorded choices.
 */
#include "host/desktop/real_time_host.hpp"

#include <algorithm>
#include <optional>
#include <thread>
#include <utility>

#include "host/common/driven_tone_player.hpp"
#include "host/common/host_clock.hpp"
#include "host/desktop/silent_tone_timer.hpp"
#include "platform/standard_error.hpp"
#include "platform/termination_signals.hpp"

namespace quorvale {

// The silent timer and what it drives: the machine's player, the steady clock, and the
// recording, or one that records nothing.
struct RealTimeHost::SilentTones {
    // Members are built in declaration order: `none` before the reference that may bind to it, and
    // the timer last, since it uses the player, clock and recording. It is therefore destroyed
    // first.
    SilentTones(Machine& machine, SpeakerRecording* given)
        : player(machine), rest(machine), recording(given ? *given : none) {
        recording.hold_frames_at(&rest);
    }

    MachineTonePlayer player;
    ProgramRest rest;
    SteadyToneTimerClock clock;
    SpeakerRecording none;
    SpeakerRecording& recording;
    SilentToneTimer timer{player, clock, recording};
};

extern "C" void quit_on_termination_signal(int) {
    if (Machine* const bound = bound_machine()) {
        bound->request_quit();
    }
}

RealTimeHost::RealTimeHost(Machine& machine)
    : SteadyClockHost(longest_program_wait, local_ticks_since_midnight(std::chrono::system_clock::now())),
      machine_(machine),
      presentation_gate_(machine) {}

RealTimeHost::~RealTimeHost() {
    // run() may have stopped the timer already, or refused before starting it, so stop() has to
    // accept both.
    if (silent_tones_) {
        silent_tones_->timer.stop();
    }
}

void RealTimeHost::tones_driven_by_host(std::function<void()> keep_time) {
    keep_time_ = std::move(keep_time);
    if (silent_tones_) {
        // Detached first, because the reset destroys the ProgramRest that the waits point to.
        rest_at_waits(nullptr);
    }
    silent_tones_.reset();
    tones_filled_ = true;
}

void RealTimeHost::drive_tones_silently(SpeakerRecording* recording) {
    keep_time_ = nullptr;
    silent_tones_ = std::make_unique<SilentTones>(machine_, recording);
    rest_at_waits(&silent_tones_->rest);
    tones_filled_ = true;
}

void RealTimeHost::keys_delivered_by_host() {
    keys_filled_ = true;
}

void RealTimeHost::pictures_presented_through_gate() {
    idle_pacing_ = IdlePacing::presentation;
}

void RealTimeHost::idle_polls_paced_by_clock(std::chrono::nanoseconds period) {
    idle_pacing_ = IdlePacing::clock;
    idle_period_ = period;
}

void RealTimeHost::quit_on_signals() {
    call_on_termination_signals(quit_on_termination_signal);
    signals_filled_ = true;
}

void RealTimeHost::signals_handled_by_host() {
    signals_filled_ = true;
}

std::vector<std::string> RealTimeHost::missing_duties() const {
    std::vector<std::string> missing;
    if (!tones_filled_) {
        missing.emplace_back("tones");
    }
    if (!keys_filled_) {
        missing.emplace_back("keys");
    }
    if (idle_pacing_ == IdlePacing::unset) {
        missing.emplace_back("idle polls");
    }
    if (!signals_filled_) {
        missing.emplace_back("quit on signals");
    }
    return missing;
}

int RealTimeHost::run(void (*program)()) {
    const std::vector<std::string> missing = missing_duties();
    if (!missing.empty()) {
        std::string names;
        for (const std::string& name : missing) {
            names += (names.empty() ? "" : ", ") + name;
        }
        write_standard_error_line("quorvale: internal failure: the host leaves out required duties: " + names);
        return 1;
    }
    if (silent_tones_) {
        silent_tones_->timer.start();
    }
    const int status = machine_.run(*this, program);
    // No further wait will mark the program as resting, yet the timer still runs, so without this
    // a frame taken now could be held up waiting for a rest.
    if (program_rest() != nullptr) {
        // The screen stands still from here on.
        program_rest()->enter(ProgramRest::Kind::for_anything);
    }
    if (silent_tones_) {
        silent_tones_->timer.stop();
        // Finished only after the timer that feeds it has been stopped.
        silent_tones_->recording.finish();
    }
    return status;
}

void RealTimeHost::key_poll(bool idle) {
    if (!idle) {
        return;
    }
    // Its destructor runs on every way out and blocks while a frame is being taken, so the program
    // can't draw into that frame.
    const ProgramRest::Waiting waiting(program_rest(), ProgramRest::Kind::for_anything);
    if (idle_pacing_ == IdlePacing::presentation) {
        presentation_gate_.wait_for_presentation(longest_presentation_wait);
    } else if (idle_pacing_ == IdlePacing::clock) {
        // Read before the checks: a ring between them and the wait changes the value, so the wait
        // doesn't sleep through a new key.
        const std::uint32_t seen = machine_.doorbell().value();
        if (!machine_.event_pending() && !machine_.key_waiting()) {
            machine_.doorbell().wait(seen, idle_period_);
        }
    }
}

std::uint64_t RealTimeHost::silent_units_driven() const {
    return silent_tones_ ? silent_tones_->player.units_driven() : 0;
}

bool RealTimeHost::present_until_finished(const std::atomic<bool>& finished, PresentationPacer& pacer,
                                          PacingClock& clock, PresentingThread& thread) {
    auto next_frame = clock.now();
    std::optional<PacingClock::time_point> quit_deadline;
    while (!finished.load(std::memory_order_acquire)) {
        // An overdue frame gives a wait of zero, not a negative one, and events are still handled.
        const auto until_frame =
            std::max<std::chrono::nanoseconds>(std::chrono::nanoseconds(0), next_frame - clock.now());
        if (thread.wait_for_events(until_frame)) {
            next_frame = pacer.events_arrived(next_frame, clock.now());
        }
        // Set once, so later passes don't extend it: a quit seen at 10 s ends the loop at 13 s.
        if (machine_.quit_requested() && !quit_deadline) {
            quit_deadline = clock.now() + quit_grace;
        }
        if (quit_deadline && clock.now() >= *quit_deadline) {
            // Read again because the program may have ended since the loop's test.
            return finished.load(std::memory_order_acquire);
        }
        if (clock.now() >= next_frame) {
            thread.present_frame();
            // Takes the time after drawing, so a slow frame counts as lateness.
            next_frame = pacer.next_frame(next_frame, clock.now(),
                                          machine_.screen().cursor_visible.load(std::memory_order_relaxed));
        }
    }
    return true;
}

void RealTimeHost::before_waiting_for_time() {
    if (silent_tones_) {
        silent_tones_->timer.keep_time();
    } else if (keep_time_) {
        // Tested first because calling an empty std::function throws.
        keep_time_();
    }
}

}  // namespace quorvale
