/*
 * Records composed screen pictures and sound samples into a video file through an encoder opened
 * on the target's descriptor. begin() must succeed before frames or samples are taken; until then
 * the write methods return false. commit() decides whether finish() completes the file or just
 * closes the target.
 */
#include "host/desktop/video_recording.hpp"

#include <cstring>
#include <utility>

namespace quorvale {

VideoRecordingSink::VideoRecordingSink(RecordingTarget target, VideoContainer container, std::string path,
                                       VideoEncoderOpener open_encoder)
    : target_(std::move(target)), container_(container), path_(std::move(path)), open_encoder_(open_encoder) {}

bool VideoRecordingSink::begin(std::uint32_t sample_rate_hz) {
    VideoFormat format;
    format.width = video_width;
    format.height = video_height;
    format.frames_per_second = video_frames_per_second;
    format.sample_rate_hz = sample_rate_hz;
    std::string error;
    encoder_ = open_encoder_(target_.descriptor(), container_, format, error);
    if (!encoder_) {
        failure_ = error;
        return false;
    }
    // Hands on a flag that was set before the encoder existed; give_up_waiting_when() covers one
    // set later.
    encoder_->give_up_waiting_when(give_up_);
    return true;
}

bool VideoRecordingSink::commit(std::string& error) {
    return target_.commit(error);
}

bool VideoRecordingSink::write_samples(std::span<const float> samples) {
    return encoder_ && encoder_->add_samples(samples);
}

bool VideoRecordingSink::write_frame(const ScreenMemory& screen, std::uint64_t frame) {
    if (!encoder_) {
        return false;
    }
    // The blink phases follow the frame's time on the sound clock, not the wall's.
    const std::uint64_t elapsed_ms = frame * 1000 / video_frames_per_second;
    compositor_.compose(screen, elapsed_ms, video_width, video_height);
    return encoder_->add_frame(compositor_.output());
}

bool VideoRecordingSink::finish() {
    if (finished_) {
        return failure().empty();
    }
    finished_ = true;
    bool finished = true;
    // The encoder writes the file's end through the target's descriptor, so this comes before the
    // close. An uncommitted target skips it.
    if (encoder_ && target_.committed()) {
        finished = encoder_->finish();
    }
    const int close_error = target_.close();
    // A close error is recorded only when nothing failed earlier, so the first reason is the one
    // kept.
    if (close_error != 0 && finished && failure_.empty()) {
        failure_ = std::string("cannot close the video file: ") + std::strerror(close_error);
        finished = false;
    }
    return finished;
}

void VideoRecordingSink::give_up_waiting_when(const std::atomic<bool>* flag) {
    give_up_ = flag;
    if (encoder_) {
        encoder_->give_up_waiting_when(flag);
    }
}

const std::string& VideoRecordingSink::failure() const {
    // The sink's own reason, from opening or closing, comes before the encoder's.
    if (failure_.empty() && encoder_) {
        return encoder_->failure();
    }
    return failure_;
}

}  // namespace quorvale
