#include "host/desktop/wav_writer.hpp"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>

#include "host/desktop/fifo_room.hpp"
#include "platform/write_all.hpp"

namespace quorvale {

namespace {

constexpr std::uint16_t ieee_float_format = 3;
constexpr std::uint16_t bytes_per_sample = 4;
// RIFF header, a fmt chunk of 18 bytes, a fact chunk and the data chunk's header.
constexpr std::size_t header_bytes = 12 + 8 + 18 + 8 + 4 + 8;
constexpr std::size_t riff_size_offset = 4;
constexpr std::size_t fact_length_offset = 12 + 8 + 18 + 8;
constexpr std::size_t data_size_offset = fact_length_offset + 4 + 4;
constexpr std::size_t buffer_bytes = 64 * 1024;
constexpr std::uint64_t largest_data_bytes = std::numeric_limits<std::uint32_t>::max() - header_bytes;

void put_u16(unsigned char* at, std::uint16_t value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

void put_u32(unsigned char* at, std::uint32_t value) {
    for (int index = 0; index < 4; ++index) {
        at[index] = static_cast<unsigned char>(value >> (8 * index));
    }
}

// Writes all of `data` at the file's position, or at `offset` when one is given (which
// leaves the position where it was). `done` counts the bytes that were written; the result
// is 0, or the errno of the write that failed.
int write_whole(int descriptor, const unsigned char* data, std::size_t size, std::size_t& done,
                std::optional<off_t> offset = {}, const std::atomic<bool>* give_up = nullptr) {
    const RoomWait fifo_reader{RoomWait::When::when_full,
                               [descriptor, give_up] { return wait_for_fifo_room(descriptor, give_up); }};
    done = offset ? pwrite_all(descriptor, data, size, *offset, fifo_reader)
                  : write_all(descriptor, data, size, fifo_reader);
    return done == size ? 0 : errno;
}

int write_whole(int descriptor, const unsigned char* data, std::size_t size, std::optional<off_t> offset = {}) {
    std::size_t done = 0;
    return write_whole(descriptor, data, size, done, offset);
}

std::string reason(int error_number) {
    return std::strerror(error_number);
}

}  // namespace

std::optional<WavWriter> WavWriter::create(const std::string& path, std::string& error,
                                           const KeepWaiting& keep_waiting) {
    std::optional<RecordingTarget> target = RecordingTarget::open(path, error, keep_waiting);
    if (!target) {
        return std::nullopt;
    }
    return std::optional<WavWriter>(std::in_place, std::move(*target));
}

WavWriter::WavWriter(RecordingTarget target) : target_(std::move(target)) {
    buffer_.reserve(buffer_bytes);
}

// The mutex is the object's own: a moved writer gets a new one (nothing may write to either
// meanwhile).
WavWriter::WavWriter(WavWriter&& other) noexcept
    : target_(std::move(other.target_)),
      begun_(other.begun_),
      samples_written_(other.samples_written_),
      buffer_(std::move(other.buffer_)),
      failure_(std::move(other.failure_)),
      give_up_(other.give_up_) {}

WavWriter& WavWriter::operator=(WavWriter&& other) noexcept {
    if (this != &other) {
        finish();
        target_ = std::move(other.target_);
        begun_ = other.begun_;
        samples_written_ = other.samples_written_;
        buffer_ = std::move(other.buffer_);
        failure_ = std::move(other.failure_);
        give_up_ = other.give_up_;
    }
    return *this;
}

WavWriter::~WavWriter() {
    finish();
}

bool WavWriter::fail(const std::string& what, int error_number) {
    if (failure_.empty()) {
        failure_ = what + ": " + reason(error_number);
    }
    return false;
}

bool WavWriter::commit(std::string& error) {
    const std::lock_guard lock(file_mutex_);
    return target_.commit(error);
}

bool WavWriter::begin(std::uint32_t sample_rate_hz) {
    if (target_.descriptor() < 0 || begun_) {
        return false;
    }
    begun_ = true;
    const bool seekable = target_.seekable();
    std::array<unsigned char, header_bytes> header{};
    unsigned char* at = header.data();
    std::memcpy(at, "RIFF", 4);
    std::memcpy(at + 8, "WAVEfmt ", 8);
    put_u32(at + 16, 18);
    put_u16(at + 20, ieee_float_format);
    put_u16(at + 22, 1);  // mono
    put_u32(at + 24, sample_rate_hz);
    put_u32(at + 28, sample_rate_hz * bytes_per_sample);
    put_u16(at + 32, bytes_per_sample);
    put_u16(at + 34, 8 * bytes_per_sample);
    put_u16(at + 36, 0);  // no extra format bytes
    std::memcpy(at + 38, "fact", 4);
    put_u32(at + 42, 4);
    std::memcpy(at + 50, "data", 4);
    // A stream that cannot be rewound says "as long as it goes"; a file starts empty and
    // is kept up to date.
    const std::uint32_t unknown = seekable ? 0 : std::numeric_limits<std::uint32_t>::max();
    put_u32(at + riff_size_offset, seekable ? static_cast<std::uint32_t>(header_bytes - 8) : unknown);
    put_u32(at + fact_length_offset, unknown);
    put_u32(at + data_size_offset, unknown);
    const std::lock_guard lock(file_mutex_);
    if (const int error = write_whole(target_.descriptor(), header.data(), header.size()); error != 0) {
        return fail("cannot write the WAV header", error);
    }
    return true;
}

bool WavWriter::append(std::span<const float> samples) {
    if (target_.descriptor() < 0 || !begun_ || !failure_.empty()) {
        return false;
    }
    for (const float sample : samples) {
        if (samples_written_ * bytes_per_sample + buffer_.size() + bytes_per_sample > largest_data_bytes) {
            break;  // the format can count no further
        }
        // IEEE single, little-endian as the format wants it whatever the processor's order.
        unsigned char bytes[bytes_per_sample];
        put_u32(bytes, __builtin_bit_cast(std::uint32_t, sample));
        buffer_.insert(buffer_.end(), bytes, bytes + bytes_per_sample);
        if (buffer_.size() >= buffer_bytes && !flush()) {
            return false;
        }
    }
    return true;
}

bool WavWriter::flush() {
    const std::lock_guard lock(file_mutex_);
    if (!buffer_.empty()) {
        std::size_t done = 0;
        if (const int error = write_whole(target_.descriptor(), buffer_.data(), buffer_.size(), done, {}, give_up_);
            error != 0) {
            buffer_.clear();
            fail("cannot write the WAV samples", error);
            keep_whole_samples_after_failed_write(done);
            return false;
        }
        samples_written_ += buffer_.size() / bytes_per_sample;
        buffer_.clear();
    }
    return update_header();
}

// Part of the buffer may have reached the file before the write failed, the last sample
// perhaps cut: the file is cut back to whole samples and the header made to say so. Neither
// needs room on the disk nor grows the file.
void WavWriter::keep_whole_samples_after_failed_write(std::size_t buffered_bytes_written) {
    samples_written_ += buffered_bytes_written / bytes_per_sample;
    if (!target_.seekable()) {
        return;
    }
    while (::ftruncate(target_.descriptor(), static_cast<off_t>(header_bytes + samples_written_ * bytes_per_sample)) !=
               0 &&
           errno == EINTR) {
    }
    update_header();
}

bool WavWriter::update_header() {
    if (!target_.seekable()) {
        return true;
    }
    const int descriptor = target_.descriptor();
    const auto data_bytes = static_cast<std::uint32_t>(samples_written_ * bytes_per_sample);
    unsigned char value[4];
    put_u32(value, static_cast<std::uint32_t>(header_bytes - 8 + data_bytes));
    int error = write_whole(descriptor, value, 4, riff_size_offset);
    put_u32(value, static_cast<std::uint32_t>(samples_written_));
    error = error != 0 ? error : write_whole(descriptor, value, 4, fact_length_offset);
    put_u32(value, data_bytes);
    error = error != 0 ? error : write_whole(descriptor, value, 4, data_size_offset);
    return error == 0 || fail("cannot update the WAV header", error);
}

bool WavWriter::finish() {
    if (target_.descriptor() < 0) {
        return failure_.empty();
    }
    bool finished = true;
    if (begun_ && failure_.empty() && target_.committed()) {
        finished = flush();
    }
    // Before commit() the target is abandoned: the user's file is as it was.
    const bool committed = target_.committed();
    if (const int error = target_.close(); error != 0 && finished && committed) {
        finished = fail("cannot close the WAV file", error);
    }
    return !committed || (finished && failure_.empty());
}

}  // namespace quorvale
