#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <stop_token>
#include <thread>

#include "host/common/driven_tone_player.hpp"
#include "host/desktop/speaker_recording.hpp"

namespace quorvale {

// The silent timer's clock: the steady clock and real sleeps, or a virtual clock in tests.
class ToneTimerClock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    // Any thread.
    virtual time_point now() = 0;
    // Sleeps until `deadline`, or until `stop` is requested.
    virtual void sleep_until(time_point deadline, std::stop_token stop) = 0;
    // Sleeps until `deadline`, until `stop` is requested, or until `woken()` holds: it is
    // looked at first, and again at every wake().
    virtual void sleep_until_woken(time_point deadline, std::stop_token stop, const std::function<bool()>& woken) = 0;
    // Makes a sleep_until_woken look at its condition again. Any thread; cheap when
    // nobody sleeps.
    virtual void wake() = 0;

protected:
    ~ToneTimerClock() = default;
};

// The steady clock, and sleeps on a condition variable.
class SteadyToneTimerClock final : public ToneTimerClock {
public:
    time_point now() override;
    void sleep_until(time_point deadline, std::stop_token stop) override;
    void sleep_until_woken(time_point deadline, std::stop_token stop, const std::function<bool()>& woken) override;
    void wake() override;

private:
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::atomic<bool> sleeping_until_woken_{false};
};

// Drives the tone player at the tone-unit rate on a clock when no audio device does: from
// the start, when none could be opened, or after the device went away (the player carries
// on from the unit where it stood). Against absolute deadlines, so it never drifts; after
// a delay it catches up unit by unit. It rings the player's bell as the player moves on.
//
// While the player is stopped the timer sleeps instead of ticking, until the program next
// waits for time (keep_time(): it always does before it starts the player) or two clock
// ticks pass; the units slept through pass unplayed. Not while a video is recorded, whose
// frames are taken as the samples are rendered.
//
// With a recording under way, the timer renders the samples the speaker would have played,
// at the recording's rate, as the clock reaches them: the player runs at the unit boundaries
// among them, as in an audio callback, and the silence slept through is rendered on waking.
// When the timer stops it renders a little more, which holds the end of the last tone.
class SilentToneTimer {
public:
    using time_point = ToneTimerClock::time_point;

    // A timer asked for the clock keeps ticking this long; a stopped player's timer sleeps
    // at most this long before it looks again. Both are two clock ticks.
    static constexpr auto awake_after_wait = std::chrono::nanoseconds(109'851'075);
    static constexpr auto longest_park = std::chrono::nanoseconds(109'851'075);
    // A recording is rendered in pieces of this many samples.
    static constexpr std::size_t recording_piece_samples = 1'024;
    // Samples rendered past the end for a recording: the synthesiser's edges reach its
    // output a little late, and this holds all of the last one.
    static constexpr std::size_t recording_tail_samples = 2'048;

    // All three outlive the timer.
    SilentToneTimer(DrivenTonePlayer& player, ToneTimerClock& clock, SpeakerRecording& recording);
    ~SilentToneTimer();
    SilentToneTimer(const SilentToneTimer&) = delete;
    SilentToneTimer& operator=(const SilentToneTimer&) = delete;

    // Starts run() on a thread of its own, unless it runs already.
    void start();
    // Stops that thread and waits for it (the player is left as it is).
    void stop();

    // The program waits for time (and may be about to start the player): a sleeping timer
    // ticks again, and keeps ticking for awake_after_wait. Any thread; cheap.
    void keep_time();
    // Whether keep_time() was called within the last awake_after_wait. Any thread.
    bool time_kept();
    // A sleeping timer looks again at whether it may sleep (a video recording began).
    void wake() { clock_.wake(); }

    // The timer itself, on the calling thread until `stop` is requested; with the recording
    // if one is under way when it starts. start() runs it on a thread; tests run it on a
    // virtual clock.
    void run(std::stop_token stop);

private:
    void run_silently(std::stop_token stop);
    void run_recording(std::stop_token stop);
    // Sleeps while the player is stopped and nobody asked for the clock. True when it slept.
    bool park_while_stopped(std::stop_token stop);

    DrivenTonePlayer& player_;
    ToneTimerClock& clock_;
    SpeakerRecording& recording_;
    // Until then the timer ticks regardless of the player (nanoseconds on the clock).
    std::atomic<std::int64_t> awake_until_ns_{std::numeric_limits<std::int64_t>::min()};
    std::jthread thread_;
};

}  // namespace quorvale
