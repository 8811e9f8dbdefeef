/*
 * Times the window's frames and decides when a parked program goes on. begin_frame only reads the
 * pacer's state and end_frame updates it, so both must be called for each frame, with the former's
 * result passed to the latter.
 */
#include "host/desktop/presentation_pacer.hpp"

#include <algorithm>
#include <thread>

#include "device/runtime.hpp"

namespace quorvale {

PacingClock::time_point SteadyPacingClock::now() {
    return std::chrono::steady_clock::now();
}

void SteadyPacingClock::sleep_for(std::chrono::nanoseconds length) {
    std::this_thread::sleep_for(length);
}

bool PresentationPacer::parked_since_last_release(const ParkingGate& gate) const {
    // Compared for inequality, so a wrapped 32-bit count still works.
    return gate.program_waiting() && gate.waits_begun() != waits_at_last_release_;
}

bool PresentationPacer::begin_frame(const ParkingGate& gate, PacingClock& clock) const {
    if (parked_at_last_frame_ && !parked_since_last_release(gate)) {
        const auto deadline = clock.now() + pass_finish_bound;
        while (!parked_since_last_release(gate) && !machine().quit_requested() && clock.now() < deadline) {
            clock.sleep_for(std::chrono::microseconds(100));
        }
    }
    return parked_since_last_release(gate);
}

void PresentationPacer::end_frame(ParkingGate& gate, bool parked, bool presented, bool held) {
    unchanged_frames_ = presented ? 0 : unchanged_frames_ + 1;
    // Parked at two frames running with no new picture: the wait count stays unsaved, so the same
    // wait still counts as parked next time.
    const bool pass_changed_nothing = parked && parked_at_last_frame_ && !presented;
    if (!pass_changed_nothing && !held) {
        // Read before the release; read afterwards, it could already include the program's next
        // wait.
        waits_at_last_release_ = gate.waits_begun();
        gate.presented();
    }
    parked_at_last_frame_ = parked;
}

PresentationPacer::time_point PresentationPacer::events_arrived(time_point due, time_point now) {
    unchanged_frames_ = 0;
    return std::min(due, now + frame_period);
}

PresentationPacer::time_point PresentationPacer::next_frame(time_point due, time_point now, bool cursor_visible) const {
    const auto period =
        unchanged_frames_ >= frames_before_resting && !cursor_visible ? resting_frame_period : frame_period;
    const time_point next = due + period;
    // With a 50 ms period, due 100 and now 170 give 220, not 150, so missed frames aren't
    // replayed.
    return next < now ? now + period : next;
}

}  // namespace quorvale
