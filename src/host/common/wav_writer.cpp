#include "host/common/wav_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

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
// leaves the position where it was).
bool write_all(int descriptor, const unsigned char* data, std::size_t size, std::optional<off_t> offset = {}) {
    while (size > 0) {
        const ssize_t done = offset ? ::pwrite(descriptor, data, size, *offset) : ::write(descriptor, data, size);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += done;
        size -= static_cast<std::size_t>(done);
        if (offset) {
            *offset += done;
        }
    }
    return true;
}

}  // namespace

std::optional<WavWriter> WavWriter::create(const std::string& path, std::string& error) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    const bool seekable = ::lseek(descriptor, 0, SEEK_CUR) >= 0;
    return WavWriter(descriptor, seekable);
}

WavWriter::WavWriter(int descriptor, bool seekable) : descriptor_(descriptor), seekable_(seekable) {
    buffer_.reserve(buffer_bytes);
}

WavWriter::WavWriter(WavWriter&& other) noexcept
    : descriptor_(other.descriptor_),
      seekable_(other.seekable_),
      begun_(other.begun_),
      samples_(other.samples_),
      buffer_(std::move(other.buffer_)),
      failure_(std::move(other.failure_)) {
    other.descriptor_ = -1;
}

WavWriter& WavWriter::operator=(WavWriter&& other) noexcept {
    if (this != &other) {
        finish();
        descriptor_ = other.descriptor_;
        seekable_ = other.seekable_;
        begun_ = other.begun_;
        samples_ = other.samples_;
        buffer_ = std::move(other.buffer_);
        failure_ = std::move(other.failure_);
        other.descriptor_ = -1;
    }
    return *this;
}

WavWriter::~WavWriter() {
    finish();
}

bool WavWriter::fail(const std::string& what) {
    if (failure_.empty()) {
        failure_ = what + ": " + std::strerror(errno);
    }
    return false;
}

bool WavWriter::begin(std::uint32_t sample_rate_hz) {
    if (descriptor_ < 0 || begun_) {
        return false;
    }
    begun_ = true;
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
    const std::uint32_t unknown = seekable_ ? 0 : std::numeric_limits<std::uint32_t>::max();
    put_u32(at + riff_size_offset, seekable_ ? static_cast<std::uint32_t>(header_bytes - 8) : unknown);
    put_u32(at + fact_length_offset, unknown);
    put_u32(at + data_size_offset, unknown);
    if (!write_all(descriptor_, header.data(), header.size())) {
        return fail("cannot write the WAV header");
    }
    return true;
}

bool WavWriter::append(std::span<const float> samples) {
    if (descriptor_ < 0 || !begun_ || !failure_.empty()) {
        return false;
    }
    for (const float sample : samples) {
        if ((samples_ + 1) * bytes_per_sample > largest_data_bytes) {
            break;  // the format can count no further
        }
        // IEEE single, little-endian as the format wants it whatever the processor's order.
        unsigned char bytes[bytes_per_sample];
        put_u32(bytes, __builtin_bit_cast(std::uint32_t, sample));
        buffer_.insert(buffer_.end(), bytes, bytes + bytes_per_sample);
        ++samples_;
        if (buffer_.size() >= buffer_bytes && !flush()) {
            return false;
        }
    }
    return true;
}

bool WavWriter::flush() {
    if (!buffer_.empty()) {
        if (!write_all(descriptor_, buffer_.data(), buffer_.size())) {
            buffer_.clear();
            return fail("cannot write the WAV samples");
        }
        buffer_.clear();
    }
    return update_header();
}

bool WavWriter::update_header() {
    if (!seekable_) {
        return true;
    }
    const auto data_bytes = static_cast<std::uint32_t>(samples_ * bytes_per_sample);
    unsigned char value[4];
    put_u32(value, static_cast<std::uint32_t>(header_bytes - 8 + data_bytes));
    bool written = write_all(descriptor_, value, 4, riff_size_offset);
    put_u32(value, static_cast<std::uint32_t>(samples_));
    written = written && write_all(descriptor_, value, 4, fact_length_offset);
    put_u32(value, data_bytes);
    written = written && write_all(descriptor_, value, 4, data_size_offset);
    return written || fail("cannot update the WAV header");
}

bool WavWriter::finish() {
    if (descriptor_ < 0) {
        return failure_.empty();
    }
    bool finished = true;
    if (begun_ && failure_.empty()) {
        finished = flush();
    }
    if (::close(descriptor_) != 0 && finished) {
        finished = fail("cannot close the WAV file");
    }
    descriptor_ = -1;
    return finished && failure_.empty();
}

}  // namespace quorvale
