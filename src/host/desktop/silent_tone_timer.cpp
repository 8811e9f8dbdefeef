#include "host/desktop/silent_tone_timer.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "host/common/host_clock.hpp"
#include "host/common/square_wave_synth.hpp"
#include "host/desktop/speaker_switch_on.hpp"

namespace quorvale {

namespace {

std::int64_t nanoseconds_of(ToneTimerClock::time_point moment) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(moment.time_since_epoch()).count();
}

// Where tone unit `unit` (from 0) begins, for a timer started at `start`: the first
// nanosecond at which tone_units_in counts it as reached.
ToneTimerClock::time_point start_of_unit(ToneTimerClock::time_point start, std::uint64_t unit) {
    return start + time_for_tone_units(unit, std::chrono::nanoseconds::max());
}

// The samples at `rate_hz` that have begun in `elapsed`, counted from whole microseconds.
std::uint64_t samples_begun_in(std::chrono::nanoseconds elapsed, std::uint64_t rate_hz) {
    return static_cast<std::uint64_t>(elapsed.count()) / 1000 * rate_hz / 1'000'000;
}

// Where sample `sample` (from 0) begins for samples_begun_in.
ToneTimerClock::time_point start_of_sample(ToneTimerClock::time_point start, std::uint64_t sample,
                                           std::uint64_t rate_hz) {
    return start + std::chrono::microseconds((sample * 1'000'000 + rate_hz - 1) / rate_hz);
}

}  // namespace

ToneTimerClock::time_point SteadyToneTimerClock::now() {
    return std::chrono::steady_clock::now();
}

void SteadyToneTimerClock::sleep_until(time_point deadline, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    wake_.wait_until(lock, stop, deadline, [] { return false; });
}

void SteadyToneTimerClock::sleep_until_woken(time_point deadline, std::stop_token stop,
                                             const std::function<bool()>& woken) {
    std::unique_lock lock(mutex_);
    sleeping_until_woken_.store(true, std::memory_order_seq_cst);
    wake_.wait_until(lock, stop, deadline, woken);
    sleeping_until_woken_.store(false, std::memory_order_seq_cst);
}

void SteadyToneTimerClock::wake() {
    // Whoever set the condition did so before this look: a sleeper not yet marked here
    // looks at the condition after marking itself, and one marked is notified.
    if (sleeping_until_woken_.load(std::memory_order_seq_cst)) {
        std::lock_guard lock(mutex_);
        wake_.notify_all();
    }
}

SilentToneTimer::SilentToneTimer(DrivenTonePlayer& player, ToneTimerClock& clock, SpeakerRecording& recording)
    : player_(player), clock_(clock), recording_(recording) {}

SilentToneTimer::~SilentToneTimer() {
    stop();
}

void SilentToneTimer::start() {
    if (thread_.joinable()) {
        return;
    }
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

void SilentToneTimer::stop() {
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
}

void SilentToneTimer::keep_time() {
    awake_until_ns_.store(nanoseconds_of(clock_.now()) + awake_after_wait.count(), std::memory_order_seq_cst);
    clock_.wake();
}

bool SilentToneTimer::time_kept() {
    return nanoseconds_of(clock_.now()) < awake_until_ns_.load(std::memory_order_seq_cst);
}

void SilentToneTimer::run(std::stop_token stop) {
    if (recording_.recording()) {
        run_recording(stop);
    } else {
        run_silently(stop);
    }
}

bool SilentToneTimer::park_while_stopped(std::stop_token stop) {
    // A video's frames are taken as the samples are rendered: its silences are not slept.
    const auto keep_ticking = [this] { return time_kept() || !player_.stopped() || recording_.takes_frames(); };
    if (keep_ticking()) {
        return false;
    }
    clock_.sleep_until_woken(clock_.now() + longest_park, stop, keep_ticking);
    return true;
}

void SilentToneTimer::run_silently(std::stop_token stop) {
    const time_point start = clock_.now();
    std::uint64_t next_unit = 0;
    while (!stop.stop_requested()) {
        // Units 0 to tone_units_in(elapsed) have begun.
        const std::uint64_t due = tone_units_in(clock_.now() - start) + 1;
        if (due > next_unit) {
            for (; next_unit < due; ++next_unit) {
                player_.run_unit();
            }
            player_.ring();
        }
        if (park_while_stopped(stop)) {
            // The units slept through pass unplayed: the player was stopped.
            const std::uint64_t due_on_waking = tone_units_in(clock_.now() - start) + 1;
            if (due_on_waking > next_unit) {
                player_.pass_units(due_on_waking - next_unit);
                next_unit = due_on_waking;
            }
            continue;
        }
        clock_.sleep_until(start_of_unit(start, next_unit), stop);
    }
}

void SilentToneTimer::run_recording(std::stop_token stop) {
    SquareWaveSynth synth(recording_.sample_rate_hz());
    SpeakerSwitchOn switch_on(player_);
    std::vector<float> piece_samples(recording_piece_samples, 0.0f);
    // Renders `count` samples, running the player at every tone-unit boundary inside them,
    // and records them; a video's frames are taken at the ends of pieces.
    const auto render = [&](std::uint64_t count) {
        while (count > 0) {
            count -= render_recorded_piece(synth, switch_on, recording_, piece_samples, count).size();
        }
    };
    const time_point start = clock_.now();
    const std::uint64_t rate_hz = synth.sample_rate_hz();
    std::uint64_t rendered = 0;
    while (!stop.stop_requested()) {
        const std::uint64_t due = samples_begun_in(clock_.now() - start, rate_hz);
        const std::uint64_t units_before = synth.units_passed();
        if (due > rendered) {
            render(due - rendered);
            rendered = due;
        }
        if (synth.units_passed() != units_before) {
            player_.ring();
        }
        if (park_while_stopped(stop)) {
            continue;  // the silence it slept through is rendered at once
        }
        // Wakes once the sample after the next unit boundary's has begun (the synthesiser
        // says where the boundary lies: units start afresh on a video's frame).
        clock_.sleep_until(start_of_sample(start, synth.next_unit_sample() + 1, rate_hz), stop);
    }
    render(recording_tail_samples);
}

}  // namespace quorvale
