#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvale {

// The clock of a recording: its sound clock, the samples recorded from its first on (the
// speaker's samples, silences included, at the tone clock's pace), and the frame clock that
// follows it. Frame n of a recording shows the screen as it stands at sample
// n × sample_rate_hz / frames_per_second, so picture and sound never drift apart, however
// long the recording: the desktop's live recording and the tracer's video keep it alike.
class RecordingClock {
public:
    // `frames_per_second` above 0.
    RecordingClock(std::uint32_t sample_rate_hz, int frames_per_second)
        : sample_rate_hz_(sample_rate_hz), frames_per_second_(frames_per_second) {}

    // The sample at which frame `frame` (from 0) is taken.
    static constexpr std::uint64_t frame_sample(std::uint64_t frame, std::uint32_t sample_rate_hz,
                                                int frames_per_second) {
        return frame * sample_rate_hz / static_cast<std::uint64_t>(frames_per_second);
    }

    // Moves the clock on by `count` samples. Before the samples from a frame's sample on,
    // `on_frame(frame)` takes that frame (the screen as it stands then); `on_samples(offset,
    // length)` takes the samples between, as pieces of the `count` from `offset`. Frame 0 is
    // taken before the first sample.
    template <typename OnSamples, typename OnFrame>
    void advance(std::size_t count, OnSamples&& on_samples, OnFrame&& on_frame) {
        std::size_t offset = 0;
        while (offset < count) {
            const std::uint64_t next_frame_sample = frame_sample(frames_, sample_rate_hz_, frames_per_second_);
            if (samples_ == next_frame_sample) {
                on_frame(frames_);
                ++frames_;
                continue;
            }
            const std::uint64_t until_frame = next_frame_sample - samples_;
            const std::size_t piece = until_frame < static_cast<std::uint64_t>(count - offset)
                                          ? static_cast<std::size_t>(until_frame)
                                          : count - offset;
            on_samples(offset, piece);
            offset += piece;
            samples_ += piece;
        }
    }

    // Takes the frame whose sample the clock has just reached, if any, without waiting for
    // the samples after it: for a driver that renders the samples before it appends them
    // and has run the player no further than the frame's sample.
    template <typename OnFrame>
    void take_due_frame(OnFrame&& on_frame) {
        if (samples_ == frame_sample(frames_, sample_rate_hz_, frames_per_second_)) {
            on_frame(frames_);
            ++frames_;
        }
    }

    // Samples from the next one to the first frame's sample at or after `ahead` samples
    // from the next one.
    std::uint64_t samples_to_frame(std::uint64_t ahead) const {
        std::uint64_t frame = frames_;
        while (frame_sample(frame, sample_rate_hz_, frames_per_second_) < samples_ + ahead) {
            ++frame;
        }
        return frame_sample(frame, sample_rate_hz_, frames_per_second_) - samples_;
    }

    std::uint32_t sample_rate_hz() const { return sample_rate_hz_; }
    int frames_per_second() const { return frames_per_second_; }
    // Samples recorded so far, and frames taken.
    std::uint64_t samples() const { return samples_; }
    std::uint64_t frames_taken() const { return frames_; }

private:
    std::uint32_t sample_rate_hz_;
    int frames_per_second_;
    std::uint64_t samples_ = 0;
    std::uint64_t frames_ = 0;
};

}  // namespace quorvale
