#include "platform/standard_error.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace quorvale {

namespace {

// How long a line may wait for room in a full pipe or terminal before it is dropped. Once
// a wait has run out, later lines are not waited for at all until one gets through again,
// so a reader that has stopped reading costs the program this long once, not per line.
constexpr auto longest_wait_for_room = std::chrono::milliseconds(100);
// A pipe that poll() calls writable takes a write of up to PIPE_BUF bytes whole and at
// once, so a line of that length never blocks; longer lines are cut.
constexpr std::size_t longest_line_bytes = PIPE_BUF;
constexpr std::string_view cut_mark = "...";

// How a line reaches the file behind standard error without ever blocking. poll() calls a
// terminal or a pipe writable when it has any room, and a blocking write of more than that
// room then waits for the reader: so a terminal or a pipe is written through a twin of its
// own, opened again (through /proc) in non-blocking mode, which leaves the description the
// program shares with its shell as it was. A socket is written with MSG_DONTWAIT. A regular
// file takes a write at once and is written as it is, as is a file no twin could be opened
// for.
struct MessageWriter {
    int descriptor = -1;
    bool socket = false;
};

// The twins opened so far, each for the file it was opened for, and kept to the process's
// end (a thread may be writing to one). A few: standard error changes its file only in tests
// and while libraries start.
struct Twin {
    dev_t device = 0;
    ino_t inode = 0;
    dev_t special = 0;
    int descriptor = -1;
};
constexpr std::size_t most_twins = 8;

// The process's standard error, as every thread shares it: where the program's lines go,
// whether its reader has stopped reading, and the twins.
struct MessageStream {
    std::atomic<int> descriptor{STDERR_FILENO};
    std::atomic<bool> reader_stalled{false};
    // Held while a line is written, so that the pieces of two lines never interleave; a
    // line waits for it within its own deadline. A plain mutex tried again and again: the
    // thread sanitizer does not see a timed mutex's timed lock (glibc's clock lock), and
    // would take every unlock after one for a fault.
    std::mutex line_mutex;
    std::mutex twins_mutex;
    std::array<Twin, most_twins> twins{};
    std::size_t twin_count = 0;
};
MessageStream stream;

MessageWriter writer_for([[maybe_unused]] int descriptor) {
#if defined(__EMSCRIPTEN__)
    return {descriptor, false};
#else
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        return {descriptor, false};
    }
    if (S_ISSOCK(status.st_mode)) {
        return {descriptor, true};
    }
    const int flags = fcntl(descriptor, F_GETFL);
    if ((!S_ISFIFO(status.st_mode) && !S_ISCHR(status.st_mode)) || flags < 0 || (flags & O_NONBLOCK) != 0) {
        return {descriptor, false};
    }
    const std::lock_guard lock(stream.twins_mutex);
    for (std::size_t index = 0; index < stream.twin_count; ++index) {
        const Twin& twin = stream.twins[index];
        if (twin.device == status.st_dev && twin.inode == status.st_ino && twin.special == status.st_rdev) {
            return {twin.descriptor, false};
        }
    }
    if (stream.twin_count == most_twins) {
        return {descriptor, false};
    }
    const std::string own_name = "/proc/self/fd/" + std::to_string(descriptor);
    const int twin = open(own_name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (twin < 0) {
        // No /proc, a terminal of another user's, a FIFO whose reader has gone: as it is.
        return {descriptor, false};
    }
    stream.twins[stream.twin_count++] = {status.st_dev, status.st_ino, status.st_rdev, twin};
    return {twin, false};
#endif
}

using SteadyClock = std::chrono::steady_clock;

enum class Room { ready, none, gone };

Room wait_for_room([[maybe_unused]] int descriptor, [[maybe_unused]] SteadyClock::time_point deadline) {
#if defined(__EMSCRIPTEN__)
    // The browser's standard error is its console, which takes every write at once (and
    // whose poll() does not say so).
    return Room::ready;
#else
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        pollfd request{descriptor, POLLOUT, 0};
        const int ready = poll(&request, 1, static_cast<int>(left > 0 ? left : 0));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return ready == 0 ? Room::none : Room::gone;
        }
        if ((request.revents & POLLOUT) != 0) {
            return Room::ready;
        }
        // POLLERR, POLLHUP (the reader has gone) or POLLNVAL (the descriptor is closed).
        return Room::gone;
    }
#endif
}

std::string bounded_line(std::string_view line) {
    std::string text(line.substr(0, longest_line_bytes - 1));
    if (line.size() > text.size()) {
        text.resize(longest_line_bytes - 1 - cut_mark.size());
        text += cut_mark;
    }
    text += '\n';
    return text;
}

}  // namespace

void write_standard_error_line(std::string_view line) {
    const std::string text = bounded_line(line);
    const int saved_errno = errno;
    const MessageWriter writer = writer_for(stream.descriptor.load(std::memory_order_acquire));
    const auto deadline = SteadyClock::now() + (stream.reader_stalled.load(std::memory_order_relaxed)
                                                    ? SteadyClock::duration::zero()
                                                    : SteadyClock::duration(longest_wait_for_room));
    // Every write waits for room first, and takes what there is room for; the rest of the
    // line waits again, within the same deadline. A write that fails (EPIPE, EBADF, a full
    // disk, a device that takes nothing) drops the rest of the line.
    Room room = Room::ready;
    std::size_t done = 0;
    std::unique_lock line_lock(stream.line_mutex, std::try_to_lock);
    while (!line_lock.owns_lock() && SteadyClock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        line_lock.try_lock();
    }
    if (!line_lock.owns_lock()) {
        room = Room::none;
    }
    while (room == Room::ready && done < text.size()) {
        room = wait_for_room(writer.descriptor, deadline);
        if (room != Room::ready) {
            break;
        }
        const ssize_t written =
            writer.socket ? send(writer.descriptor, text.data() + done, text.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL)
                          : write(writer.descriptor, text.data() + done, text.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (written == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            break;
        }
    }
    if (room != Room::ready && line_lock.owns_lock()) {
        stream.reader_stalled.store(room == Room::none, std::memory_order_relaxed);
    }
    if (done == text.size()) {
        stream.reader_stalled.store(false, std::memory_order_relaxed);
    }
    errno = saved_errno;
}

namespace {

std::string escaped(std::string_view text, std::size_t longest_bytes) {
    std::string shown;
    for (std::size_t index = 0; index < text.size() && index < longest_bytes; ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        switch (byte) {
            case '\n':
                shown += "\\n";
                break;
            case '\r':
                shown += "\\r";
                break;
            case '\t':
                shown += "\\t";
                break;
            case '\\':
                shown += "\\\\";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    constexpr char digits[] = "0123456789abcdef";
                    shown += "\\x";
                    shown += digits[byte >> 4];
                    shown += digits[byte & 0xF];
                } else {
                    shown += static_cast<char>(byte);
                }
        }
    }
    if (text.size() > longest_bytes) {
        shown += cut_mark;
    }
    return shown;
}

}  // namespace

std::string printable_text(std::string_view text) {
    constexpr std::size_t longest_echo_bytes = 200;
    return escaped(text, longest_echo_bytes);
}

std::string printable_path(std::string_view path) {
    return escaped(path, path.size());
}

void set_standard_error_descriptor(int descriptor) {
    stream.descriptor.store(descriptor, std::memory_order_release);
}

}  // namespace quorvale
