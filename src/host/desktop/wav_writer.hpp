#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/desktop/recording_target.hpp"

namespace quorvale {

// Writes mono 32-bit float samples as a WAV file (IEEE float format, with the fact chunk
// that format asks for). The header's sizes are brought up to date every time buffered
// samples reach the file, so the file on disk is a valid WAV of everything written so far
// at every moment, even if the process is killed; finish() brings it up to date for the
// last samples. An output that cannot seek (a pipe) gets a streaming header with the
// sizes left at their largest value. At most 4 GiB: samples beyond are dropped.
//
// The file reaches its name through a RecordingTarget: a file of the user's is untouched
// until commit(), and a recording that never begins leaves no trace. A write that fails (a
// full disk, a size limit) ends the recording there: the file is cut back to the samples
// that reached it whole and its header says so.
class WavWriter {
public:
    using KeepWaiting = RecordingTarget::KeepWaiting;

    // Opens the target (RecordingTarget::open). On failure nothing, with the reason in
    // `error` (empty when a wait for a FIFO's reader was given up).
    static std::optional<WavWriter> create(const std::string& path, std::string& error,
                                           const KeepWaiting& keep_waiting = {});
    explicit WavWriter(RecordingTarget target);

    WavWriter(WavWriter&& other) noexcept;
    WavWriter& operator=(WavWriter&& other) noexcept;
    WavWriter(const WavWriter&) = delete;
    ~WavWriter();

    // Writes the header for this rate; appended samples follow it. Called once, first.
    bool begin(std::uint32_t sample_rate_hz);
    // The recording has begun: it takes the target's name (RecordingTarget::commit). False,
    // with the reason in `error`, when it cannot. The thread that appends may go on
    // meanwhile: a write to the file waits for the commit.
    bool commit(std::string& error);
    // Appends samples (buffered). False once writing has failed; the failure is kept.
    bool append(std::span<const float> samples);
    // Writes what is buffered and the final header, and closes the file. Before commit()
    // the recording is abandoned instead.
    bool finish();

    // A write that waits for a FIFO's reader to make room gives up (the write fails) once
    // `*flag` is set; the flag outlives the writer. Without one it waits its usual while.
    void give_up_waiting_when(const std::atomic<bool>* flag) { give_up_ = flag; }

    // Samples that reached the output.
    std::uint64_t samples_written() const { return samples_written_; }
    // The reason writing failed, when it did.
    const std::string& failure() const { return failure_; }

private:
    bool flush();
    bool update_header();
    bool fail(const std::string& what, int error_number);
    void keep_whole_samples_after_failed_write(std::size_t buffered_bytes_written);

    RecordingTarget target_;
    // Held by every write to the file and by commit(), which may move what was written.
    std::mutex file_mutex_;
    bool begun_ = false;
    std::uint64_t samples_written_ = 0;
    std::vector<unsigned char> buffer_;
    std::string failure_;
    const std::atomic<bool>* give_up_ = nullptr;
};

}  // namespace quorvale
