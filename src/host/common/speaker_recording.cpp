#include "host/common/speaker_recording.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/standard_error.hpp"

namespace quorvale {

namespace {

// The appending thread wakes the writer once this many samples wait (and at the end), so
// that the writer wakes a few times a second, not at every piece.
constexpr std::uint64_t samples_per_wake = 4'096;
// A writer with nothing to do looks again after this long even if no wake came.
constexpr auto longest_writer_sleep = std::chrono::milliseconds(500);

}  // namespace

SpeakerRecording::SpeakerRecording(std::optional<WavWriter> writer, std::chrono::milliseconds buffered_time)
    : writer_(std::move(writer)), buffered_time_(buffered_time) {}

SpeakerRecording::~SpeakerRecording() {
    finish();
}

void SpeakerRecording::begin(std::uint32_t sample_rate_hz) {
    if (!writer_ || thread_.joinable()) {
        return;
    }
    sample_rate_hz_ = sample_rate_hz;
    if (!writer_->begin(sample_rate_hz)) {
        start_failure_ = writer_->failure();
        writer_.reset();
        return;
    }
    writer_->give_up_waiting_when(&give_up_waiting_);
    const auto capacity = static_cast<std::size_t>(std::max<std::int64_t>(
        static_cast<std::int64_t>(sample_rate_hz) * buffered_time_.count() / 1000, samples_per_wake));
    ring_.assign(capacity, 0.0f);
    try {
        thread_ = std::thread([this] { write_until_stopped(); });
    } catch (const std::system_error& failure) {
        start_failure_ = std::string("cannot start its writer: ") + failure.what();
        writer_.reset();
    }
}

bool SpeakerRecording::commit(std::string& error) {
    return !writer_ || writer_->commit(error);
}

void SpeakerRecording::append(std::span<const float> samples) {
    if (!writer_ || !thread_.joinable() || fell_behind_.load(std::memory_order_relaxed) || samples.empty()) {
        return;
    }
    const std::uint64_t appended = appended_.load(std::memory_order_relaxed);
    const std::uint64_t room = ring_.size() - (appended - written_.load(std::memory_order_acquire));
    if (samples.size() > room) {
        // The writer is too far behind: the copy ends at the samples it has.
        fell_behind_.store(true, std::memory_order_release);
        bell_.ring();
        return;
    }
    std::size_t at = static_cast<std::size_t>(appended % ring_.size());
    for (std::size_t done = 0; done < samples.size();) {
        const std::size_t piece = std::min(samples.size() - done, ring_.size() - at);
        std::copy_n(samples.data() + done, piece, ring_.data() + at);
        done += piece;
        at = 0;
    }
    appended_.store(appended + samples.size(), std::memory_order_release);
    if (appended + samples.size() - appended_at_last_ring_ >= samples_per_wake) {
        appended_at_last_ring_ = appended + samples.size();
        bell_.ring();
    }
}

void SpeakerRecording::tell(const std::string& line) {
    if (!told_.exchange(true, std::memory_order_acq_rel)) {
        write_standard_error_line(line);
    }
}

void SpeakerRecording::write_until_stopped() {
    std::uint64_t written = 0;
    bool failed = false;
    for (;;) {
        const std::uint32_t seen = bell_.value();
        // The flags are read before the count: samples appended before either was set are
        // written, and nothing after.
        const bool stopping = stopping_.load(std::memory_order_acquire);
        const bool fell_behind = fell_behind_.load(std::memory_order_acquire);
        const std::uint64_t appended = appended_.load(std::memory_order_acquire);
        if (fell_behind) {
            // Said at once; what found room is still written.
            tell("quorvale: the audio recording stopped (it could not be written as fast as it was played)");
        }
        while (written < appended && !failed) {
            const std::size_t at = static_cast<std::size_t>(written % ring_.size());
            const std::size_t piece =
                static_cast<std::size_t>(std::min<std::uint64_t>(appended - written, ring_.size() - at));
            failed = !writer_->append(std::span<const float>(ring_.data() + at, piece));
            written += piece;
            written_.store(written, std::memory_order_release);
        }
        if (failed) {
            tell("quorvale: the audio recording stopped (" + writer_->failure() + ")");
            break;
        }
        if (fell_behind || stopping) {
            break;
        }
        bell_.wait(seen, longest_writer_sleep);
    }
    if (!writer_->finish()) {
        tell("quorvale: the audio recording is incomplete (" +
             (give_up_waiting_.load(std::memory_order_acquire) ? std::string("its reader did not take the end in time")
                                                               : writer_->failure()) +
             ")");
    }
    writer_done_.store(true, std::memory_order_release);
    bell_.ring();
}

void SpeakerRecording::finish() {
    if (!writer_) {
        return;
    }
    if (thread_.joinable()) {
        stopping_.store(true, std::memory_order_release);
        bell_.ring();
        const auto deadline = std::chrono::steady_clock::now() + longest_end_wait;
        for (;;) {
            const std::uint32_t seen = bell_.value();
            if (writer_done_.load(std::memory_order_acquire)) {
                break;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                // Writes that wait for a FIFO's reader give up; a file's writes end soon.
                give_up_waiting_.store(true, std::memory_order_release);
                break;
            }
            bell_.wait(seen, deadline - now);
        }
        thread_.join();
    } else {
        writer_->finish();
    }
    writer_.reset();
}

}  // namespace quorvale
