#include "platform/standard_error.hpp"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>

#include "platform/write_all.hpp"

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

// The process's standard error, as every thread and the signal path share it: where the
// program's lines go, and whether its reader has stopped reading.
struct MessageStream {
    std::atomic<int> descriptor{STDERR_FILENO};
    std::atomic<bool> reader_stalled{false};
};
MessageStream stream;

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
    const int descriptor = stream.descriptor.load(std::memory_order_acquire);
    const auto deadline = SteadyClock::now() + (stream.reader_stalled.load(std::memory_order_relaxed)
                                                    ? SteadyClock::duration::zero()
                                                    : SteadyClock::duration(longest_wait_for_room));
    // Every write waits for room first, so that none blocks: a write that finds no room
    // after all (EAGAIN) waits again, within the same deadline.
    Room room = Room::ready;
    const RoomWait room_first{RoomWait::When::before_each_write, [&] {
                                  room = wait_for_room(descriptor, deadline);
                                  return room == Room::ready ? 0 : ETIMEDOUT;
                              }};
    // A write that fails (EPIPE, EBADF, a full disk, a device that takes nothing) drops the
    // rest of the line.
    const bool whole = write_all(descriptor, text.data(), text.size(), room_first) == text.size();
    if (room != Room::ready) {
        stream.reader_stalled.store(room == Room::none, std::memory_order_relaxed);
    }
    if (whole) {
        stream.reader_stalled.store(false, std::memory_order_relaxed);
    }
    errno = saved_errno;
}

std::string printable_text(std::string_view text) {
    constexpr std::size_t longest_echo_bytes = 200;
    std::string shown;
    for (std::size_t index = 0; index < text.size() && index < longest_echo_bytes; ++index) {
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
    if (text.size() > longest_echo_bytes) {
        shown += cut_mark;
    }
    return shown;
}

void set_standard_error_descriptor(int descriptor) {
    stream.descriptor.store(descriptor, std::memory_order_release);
}

}  // namespace quorvale
