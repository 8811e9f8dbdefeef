#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "host/common/wav_writer.hpp"

namespace quorvale {

// The copy of everything the speaker plays in a WAV file (--record-audio), appended by
// whichever thread drives the player (one at a time: an audio callback, or the silent
// timer after it). A failed write ends the copy there, the file cut back to whole samples
// (WavWriter's doing), and says so once on standard error.
class SpeakerRecording {
public:
    // Without a writer nothing is recorded.
    explicit SpeakerRecording(std::optional<WavWriter> writer = std::nullopt);

    // Writes the header for this rate. It is called before any window opens, so that a
    // target that takes nothing (a full disk, /dev/full) is refused there: when the header
    // cannot be written, start_failure() says why and nothing is recorded.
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

    // Appends samples to the copy (nothing without a recording, or once a write failed).
    void append(std::span<const float> samples);

    // Brings the file up to date and closes it; the recording is over.
    void finish();

private:
    std::optional<WavWriter> writer_;
    std::uint32_t sample_rate_hz_ = 0;
    bool failure_told_ = false;
    std::string start_failure_;
};

}  // namespace quorvale
