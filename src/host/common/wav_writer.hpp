#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvale {

// Writes mono 32-bit float samples as a WAV file (IEEE float format, with the fact chunk
// that format asks for). The header's sizes are brought up to date every time buffered
// samples reach the file, so the file on disk is a valid WAV of everything written so far
// at every moment, even if the process is killed; finish() brings it up to date for the
// last samples. An output that cannot seek (a pipe) gets a streaming header with the
// sizes left at their largest value. At most 4 GiB: samples beyond are dropped.
//
// A file of the user's is never truncated or removed before the recording really begins:
// the recording is written into a new file beside it, which takes the target's name only
// at commit(), in one rename. A recording that never begins leaves no trace. A FIFO or a
// device (a terminal, /dev/null) is written as it is. A write that fails (a full disk, a
// size limit) ends the recording there: the file is cut back to the samples that reached
// it whole and its header says so.
class WavWriter {
public:
    // Between looks for the reader of a FIFO that has none yet: waits a little and says
    // whether to go on waiting (false when the program is asked to end meanwhile).
    using KeepWaiting = std::function<bool()>;

    // Opens the target, or prepares the new file beside it. On failure nothing, with the
    // reason in `error` (empty when a wait for a FIFO's reader was given up).
    static std::optional<WavWriter> create(const std::string& path, std::string& error,
                                           const KeepWaiting& keep_waiting = {});

    WavWriter(WavWriter&& other) noexcept;
    WavWriter& operator=(WavWriter&& other) noexcept;
    WavWriter(const WavWriter&) = delete;
    ~WavWriter();

    // Writes the header for this rate; appended samples follow it. Called once, first.
    bool begin(std::uint32_t sample_rate_hz);
    // The recording has begun: the new file replaces the target (nothing to do for a FIFO
    // or a device). False, with the reason in `error`, when the rename fails. It touches
    // nothing that append() does, so the thread that writes may go on meanwhile.
    bool commit(std::string& error);
    // Appends samples (buffered). False once writing has failed; the failure is kept.
    bool append(std::span<const float> samples);
    // Writes what is buffered and the final header, and closes the file. Before commit()
    // the new file is removed instead.
    bool finish();

    // A write that waits for a FIFO's reader to make room gives up (the write fails) once
    // `*flag` is set; the flag outlives the writer. Without one it waits its usual while.
    void give_up_waiting_when(const std::atomic<bool>* flag) { give_up_ = flag; }

    // Samples that reached the output.
    std::uint64_t samples_written() const { return samples_written_; }
    // The reason writing failed, when it did.
    const std::string& failure() const { return failure_; }

private:
    WavWriter(int descriptor, bool seekable, std::string staged_path, std::string target_path);
    bool flush();
    bool update_header();
    bool fail(const std::string& what, int error_number);
    void keep_whole_samples_after_failed_write(std::size_t buffered_bytes_written);

    int descriptor_ = -1;
    bool seekable_ = true;
    bool begun_ = false;
    // The new file's name while it waits for commit(); empty for a FIFO or a device, and
    // once committed.
    std::string staged_path_;
    std::string target_path_;
    std::uint64_t samples_written_ = 0;
    std::vector<unsigned char> buffer_;
    std::string failure_;
    const std::atomic<bool>* give_up_ = nullptr;
};

}  // namespace quorvale
