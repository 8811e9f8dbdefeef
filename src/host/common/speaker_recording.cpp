/*
 * Forwards samples to an optional WAV writer, whose presence alone marks a recording as under way.
 * A failed begin() or any finish() drops it, after which append() does nothing and commit()
 * succeeds.
 */
#include "host/common/speaker_recording.hpp"

#include <utility>

#include "platform/standard_error.hpp"

namespace quorvale {

SpeakerRecording::SpeakerRecording(std::optional<WavWriter> writer) : writer_(std::move(writer)) {}

void SpeakerRecording::begin(std::uint32_t sample_rate_hz) {
    if (writer_) {
        sample_rate_hz_ = sample_rate_hz;
        if (!writer_->begin(sample_rate_hz)) {
            // The reason must be taken before reset() destroys the writer.
            start_failure_ = writer_->failure();
            writer_.reset();
        }
    }
}

bool SpeakerRecording::commit(std::string& error) {
    return !writer_ || writer_->commit(error);
}

void SpeakerRecording::append(std::span<const float> samples) {
    if (!writer_) {
        return;
    }
    // The writer stays after a failed append, so recording() remains true; failure_told_ also
    // silences finish().
    if (!writer_->append(samples) && !failure_told_) {
        failure_told_ = true;
        write_standard_error_line("quorvale: the audio recording stopped (" + writer_->failure() + ")");
    }
}

void SpeakerRecording::finish() {
    if (writer_ && !writer_->finish() && !failure_told_) {
        failure_told_ = true;
        write_standard_error_line("quorvale: the audio recording is incomplete (" + writer_->failure() + ")");
    }
    writer_.reset();
}

}  // namespace quorvale
