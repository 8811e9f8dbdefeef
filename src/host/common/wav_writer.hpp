#pragma once

#include <cstdint>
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
class WavWriter {
public:
    // Creates or truncates the file; on failure, nothing and the reason in `error`.
    static std::optional<WavWriter> create(const std::string& path, std::string& error);

    WavWriter(WavWriter&& other) noexcept;
    WavWriter& operator=(WavWriter&& other) noexcept;
    WavWriter(const WavWriter&) = delete;
    ~WavWriter();

    // Writes the header for this rate; appended samples follow it. Called once, first.
    bool begin(std::uint32_t sample_rate_hz);
    // Appends samples (buffered). False once writing has failed; the failure is kept.
    bool append(std::span<const float> samples);
    // Writes what is buffered and the final header, and closes the file.
    bool finish();

    std::uint64_t samples_written() const { return samples_; }
    // The reason writing failed, when it did.
    const std::string& failure() const { return failure_; }

private:
    explicit WavWriter(int descriptor, bool seekable);
    bool flush();
    bool update_header();
    bool fail(const std::string& what);

    int descriptor_ = -1;
    bool seekable_ = true;
    bool begun_ = false;
    std::uint64_t samples_ = 0;
    std::vector<unsigned char> buffer_;
    std::string failure_;
};

}  // namespace quorvale
