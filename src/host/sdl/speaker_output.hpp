#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/desktop/recording_sink.hpp"
#include "host/desktop/speaker_recording.hpp"
#include "host/desktop/wav_writer.hpp"

namespace quorvale {

class Machine;
class ProgramRest;

// Drives the tone player: from an SDL audio device's callback, which renders the speaker
// sample by sample, or, when no device can be opened (or the device goes away), from a
// silent timer thread at the tone-unit rate on the steady clock (SilentToneTimer). Either
// rings the machine's doorbell as the player moves on.
class SpeakerOutput {
public:
    // Opens the default audio device (SDL's audio subsystem is started here); without one,
    // says so once on standard error and starts the silent timer. SDL's dummy driver counts
    // as no device: it keeps no time. With a `recording`, every sample the speaker plays is
    // also appended to it; without a device the silent timer then renders the samples it
    // would have played, at the same pace, for the recording alone.
    // The device starts at once, the timer only at start(). A recording's header is written
    // here; when it cannot be, recording_failure() says why and nothing is recorded.
    // With a `video`, the screen's frames are recorded with the samples (SpeakerRecording).
    // A recording lasts as long as the run, from `run_start` (when the program started) to
    // stop(): it begins with the silence of the start-up and ends with the silence of the
    // wait for the device's last buffers.
    explicit SpeakerOutput(Machine& machine, std::optional<WavWriter> recording = std::nullopt,
                           std::unique_ptr<RecordingSink> video = nullptr,
                           std::chrono::steady_clock::time_point run_start = std::chrono::steady_clock::now());
    // Without a device from the start, for `silent_reason` (a remote session, say), which
    // the one line on standard error gives: the silent timer alone drives the player.
    SpeakerOutput(Machine& machine, std::optional<WavWriter> recording, const std::string& silent_reason,
                  std::chrono::steady_clock::time_point run_start = std::chrono::steady_clock::now());
    ~SpeakerOutput();
    SpeakerOutput(const SpeakerOutput&) = delete;
    SpeakerOutput& operator=(const SpeakerOutput&) = delete;

    // Why the recording could not begin (empty when it began or none was asked for).
    const std::string& recording_failure() const;
    // Where the program stands for the video's frames: the program's host marks its waits
    // there (SteadyClockHost::rest_at_waits).
    ProgramRest& program_rest();
    // The recordings of the run (which file could not begin or take its name).
    const SpeakerRecording& recording() const;
    // The program starts: the recording takes its file's name, the silent timer starts.
    // False, with the reason in `error`, when the recording cannot take its name.
    bool start(std::string& error);

    // The program waits for time (and may be about to start the player): the silent
    // timer, asleep while the player is stopped, ticks again. Any thread; cheap.
    void keep_time();

    // A recording started while the program runs (a key's), of the speaker and the screen,
    // from its first sample on; one at a time. Window thread. False, with the reason in
    // `error`, when it cannot begin.
    bool start_live_recording(std::unique_ptr<RecordingSink> sink, std::string& error);
    // Ends it: the file is written and closed. The seconds it holds (0 without one).
    double stop_live_recording();
    bool live_recording() const;

    bool audible() const;
    // SDL_AUDIODEVICEREMOVED for our device: carry on with the silent timer, no tone lost.
    void handle_device_removed(std::uint32_t device_id);
    // Stops the callback or the timer (the player is left as it is). The device first
    // takes every sample of what the player has run; a recording is then finished.
    void stop();

    // Samples handed to the audio device so far (0 while the timer drives the player).
    std::uint64_t samples_rendered() const;
    // The device's sample rate, or 0 without a device.
    std::uint32_t sample_rate_hz() const;
    // Tone units this output has run the player for, by the callback and the timer
    // together: one count across a switch from the device to the timer.
    std::uint64_t units_driven() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace quorvale
