#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "device/machine_core.hpp"
#include "host/common/wav_writer.hpp"

namespace quorvale {

// The copy of everything the speaker plays in a WAV file (--record-audio), appended by
// whichever thread drives the player (one at a time: an audio callback, or the silent
// timer after it). That thread never waits for the file: the samples go into a bounded
// buffer, and a writer thread of the recording's own writes them. So neither the sound nor
// the program is ever paced by the file or its reader (a FIFO read slowly, a slow disk).
//
// A write that fails ends the copy there, the file cut back to whole samples (WavWriter's
// doing), and says so once on standard error. A writer that falls so far behind that the
// buffer fills ends the copy too, at the last sample that found room, and says so once:
// the program goes on at its pace. At the end the writer gets a short while to write what
// is buffered; a reader that does not take it by then leaves the copy incomplete, so the
// program ends as promptly as without a recording.
class SpeakerRecording {
public:
    // Up to this much sound waits for the writer before the recording gives up on it.
    static constexpr std::chrono::milliseconds default_buffered_time{2'000};
    // How long the end waits for a writer that waits for its reader.
    static constexpr std::chrono::milliseconds longest_end_wait{250};

    // Without a writer nothing is recorded.
    explicit SpeakerRecording(std::optional<WavWriter> writer = std::nullopt,
                              std::chrono::milliseconds buffered_time = default_buffered_time);
    ~SpeakerRecording();
    SpeakerRecording(const SpeakerRecording&) = delete;
    SpeakerRecording& operator=(const SpeakerRecording&) = delete;

    // Writes the header for this rate and starts the writer thread. It is called before
    // any window opens, so that a target that takes nothing (a full disk, /dev/full) is
    // refused there: when the header cannot be written, start_failure() says why and
    // nothing is recorded.
    void begin(std::uint32_t sample_rate_hz);
    // Why the recording could not begin (empty when it began or none was asked for).
    const std::string& start_failure() const { return start_failure_; }

    // A recording is under way (begun and not yet finished).
    bool recording() const { return writer_.has_value(); }
    // The rate given to begin().
    std::uint32_t sample_rate_hz() const { return sample_rate_hz_; }

    // The program starts: the recording takes its file's name. False, with the reason in
    // `error`, when it cannot; true when nothing is recorded.
    bool commit(std::string& error);

    // Appends samples to the copy (nothing without a recording, or once it ended). Never
    // waits: the thread that drives the player calls it.
    void append(std::span<const float> samples);

    // Samples appended and taken into the buffer since begin (the recording's sound clock).
    std::uint64_t samples_recorded() const { return appended_.load(std::memory_order_acquire); }

    // Lets the writer write what is buffered (for a bounded while), brings the file up to
    // date and closes it; the recording is over.
    void finish();

private:
    void write_until_stopped();
    // One line on standard error, the first time only.
    void tell(const std::string& line);

    std::optional<WavWriter> writer_;
    std::uint32_t sample_rate_hz_ = 0;
    std::chrono::milliseconds buffered_time_;
    std::string start_failure_;

    // The buffer: a ring the appending thread fills and the writer thread empties, each
    // moving its own count only.
    std::vector<float> ring_;
    std::atomic<std::uint64_t> appended_{0};
    std::atomic<std::uint64_t> written_{0};
    // Set by the appending thread once a piece found no room: nothing more is taken.
    std::atomic<bool> fell_behind_{false};
    std::atomic<bool> stopping_{false};
    // Set once the end has waited long enough: a write waiting for room gives up.
    std::atomic<bool> give_up_waiting_{false};
    std::atomic<bool> writer_done_{false};
    std::atomic<bool> told_{false};
    std::uint64_t appended_at_last_ring_ = 0;
    Doorbell bell_;
    std::thread thread_;
};

}  // namespace quorvale
