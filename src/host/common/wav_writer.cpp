#include "host/common/wav_writer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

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

// How long a write waits for a FIFO's reader to make room before the recording gives up.
constexpr int longest_wait_for_reader_ms = 2000;
// Between two looks for a FIFO's reader when the caller gave no way to wait.
constexpr auto fifo_look_interval = std::chrono::milliseconds(100);

// Between two looks at the flag that ends a wait for a FIFO's reader.
constexpr int give_up_look_interval_ms = 20;

// A FIFO is written without blocking: when it is full, its reader gets a while to make
// room, unless `give_up` is set meanwhile. The result is 0 to write again, else the reason
// the recording gives up.
int wait_for_fifo_reader(int descriptor, const std::atomic<bool>* give_up) {
    for (int waited_ms = 0; waited_ms < longest_wait_for_reader_ms; waited_ms += give_up_look_interval_ms) {
        if (give_up != nullptr && give_up->load(std::memory_order_acquire)) {
            return ETIMEDOUT;
        }
        pollfd request{descriptor, POLLOUT, 0};
        const int ready =
            ::poll(&request, 1, give_up != nullptr ? give_up_look_interval_ms : longest_wait_for_reader_ms);
        if (ready > 0 && (request.revents & POLLOUT) != 0) {
            return 0;
        }
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready != 0) {
            // poll() failed and says why, or the FIFO broke meanwhile, and the write's own
            // error (no room) stands.
            return ready < 0 ? errno : EAGAIN;
        }
        if (give_up == nullptr) {
            break;
        }
    }
    return ETIMEDOUT;
}

// Writes all of `data` at the file's position, or at `offset` when one is given (which
// leaves the position where it was). `done` counts the bytes that were written; the result
// is 0, or the errno of the write that failed.
int write_whole(int descriptor, const unsigned char* data, std::size_t size, std::size_t& done,
                std::optional<off_t> offset = {}, const std::atomic<bool>* give_up = nullptr) {
    const RoomWait fifo_reader{RoomWait::When::when_full,
                               [descriptor, give_up] { return wait_for_fifo_reader(descriptor, give_up); }};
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

// The new file beside `target`, named after it and hidden, made with O_EXCL so that no
// existing file is ever opened.
int make_staged_file(const std::string& target, std::string& staged, std::string& error) {
    const std::string::size_type slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string pattern = folder + (folder.back() == '/' ? "" : "/") + "." + name + ".XXXXXX";
    const int descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor < 0) {
        error = reason(errno);
        return -1;
    }
    staged = pattern;
    return descriptor;
}

mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A FIFO is opened once it has a reader; until then `keep_waiting` is asked between looks.
int open_fifo(const std::string& path, const WavWriter::KeepWaiting& keep_waiting, std::string& error) {
    for (;;) {
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor >= 0) {
            return descriptor;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != ENXIO) {
            error = reason(errno);
            return -1;
        }
        const bool go_on = keep_waiting ? keep_waiting() : (std::this_thread::sleep_for(fifo_look_interval), true);
        if (!go_on) {
            error.clear();
            return -1;
        }
    }
}

}  // namespace

std::optional<WavWriter> WavWriter::create(const std::string& path, std::string& error,
                                           const KeepWaiting& keep_waiting) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            error = reason(errno);
            return std::nullopt;
        }
        // A new name: its file is made beside it.
        std::string staged;
        const int descriptor = make_staged_file(path, staged, error);
        if (descriptor < 0) {
            return std::nullopt;
        }
        ::fchmod(descriptor, new_file_mode());
        return WavWriter(descriptor, true, staged, path);
    }
    if (S_ISDIR(status.st_mode)) {
        error = reason(EISDIR);
        return std::nullopt;
    }
    if (S_ISFIFO(status.st_mode)) {
        const int descriptor = open_fifo(path, keep_waiting, error);
        if (descriptor < 0) {
            return std::nullopt;
        }
        return WavWriter(descriptor, false, "", path);
    }
    if (!S_ISREG(status.st_mode)) {
        // A device is written as it is: nothing is made beside it, nothing renamed.
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (descriptor < 0) {
            error = reason(errno);
            return std::nullopt;
        }
        return WavWriter(descriptor, ::lseek(descriptor, 0, SEEK_CUR) >= 0 && S_ISBLK(status.st_mode), "", path);
    }
    // An existing file is replaced only if it may be written, and keeps its permissions; a
    // symbolic link keeps pointing at it.
    if (::access(path.c_str(), W_OK) != 0) {
        error = reason(errno);
        return std::nullopt;
    }
    std::string target = path;
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }
    std::string staged;
    const int descriptor = make_staged_file(target, staged, error);
    if (descriptor < 0) {
        return std::nullopt;
    }
    ::fchmod(descriptor, status.st_mode & 07777);
    return WavWriter(descriptor, true, staged, target);
}

WavWriter::WavWriter(int descriptor, bool seekable, std::string staged_path, std::string target_path)
    : descriptor_(descriptor),
      seekable_(seekable),
      staged_path_(std::move(staged_path)),
      target_path_(std::move(target_path)) {
    buffer_.reserve(buffer_bytes);
}

WavWriter::WavWriter(WavWriter&& other) noexcept
    : descriptor_(other.descriptor_),
      seekable_(other.seekable_),
      begun_(other.begun_),
      staged_path_(std::move(other.staged_path_)),
      target_path_(std::move(other.target_path_)),
      samples_written_(other.samples_written_),
      buffer_(std::move(other.buffer_)),
      failure_(std::move(other.failure_)),
      give_up_(other.give_up_) {
    other.descriptor_ = -1;
    other.staged_path_.clear();
}

WavWriter& WavWriter::operator=(WavWriter&& other) noexcept {
    if (this != &other) {
        finish();
        descriptor_ = other.descriptor_;
        seekable_ = other.seekable_;
        begun_ = other.begun_;
        staged_path_ = std::move(other.staged_path_);
        target_path_ = std::move(other.target_path_);
        samples_written_ = other.samples_written_;
        buffer_ = std::move(other.buffer_);
        failure_ = std::move(other.failure_);
        give_up_ = other.give_up_;
        other.descriptor_ = -1;
        other.staged_path_.clear();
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
    if (staged_path_.empty()) {
        return true;
    }
    if (::rename(staged_path_.c_str(), target_path_.c_str()) != 0) {
        error = reason(errno);
        return false;
    }
    staged_path_.clear();
    return true;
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
    if (const int error = write_whole(descriptor_, header.data(), header.size()); error != 0) {
        return fail("cannot write the WAV header", error);
    }
    return true;
}

bool WavWriter::append(std::span<const float> samples) {
    if (descriptor_ < 0 || !begun_ || !failure_.empty()) {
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
    if (!buffer_.empty()) {
        std::size_t done = 0;
        if (const int error = write_whole(descriptor_, buffer_.data(), buffer_.size(), done, {}, give_up_);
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
    if (!seekable_) {
        return;
    }
    while (::ftruncate(descriptor_, static_cast<off_t>(header_bytes + samples_written_ * bytes_per_sample)) != 0 &&
           errno == EINTR) {
    }
    update_header();
}

bool WavWriter::update_header() {
    if (!seekable_) {
        return true;
    }
    const auto data_bytes = static_cast<std::uint32_t>(samples_written_ * bytes_per_sample);
    unsigned char value[4];
    put_u32(value, static_cast<std::uint32_t>(header_bytes - 8 + data_bytes));
    int error = write_whole(descriptor_, value, 4, riff_size_offset);
    put_u32(value, static_cast<std::uint32_t>(samples_written_));
    error = error != 0 ? error : write_whole(descriptor_, value, 4, fact_length_offset);
    put_u32(value, data_bytes);
    error = error != 0 ? error : write_whole(descriptor_, value, 4, data_size_offset);
    return error == 0 || fail("cannot update the WAV header", error);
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
        finished = fail("cannot close the WAV file", errno);
    }
    descriptor_ = -1;
    if (!staged_path_.empty()) {
        // The recording never began: the user's file is as it was.
        ::unlink(staged_path_.c_str());
        staged_path_.clear();
        return true;
    }
    return finished && failure_.empty();
}

}  // namespace quorvale
