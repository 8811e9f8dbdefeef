#include "device/standard_error.hpp"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

namespace quorvale {

namespace {

// How long a line may wait for room in a full pipe before it is dropped.
constexpr int longest_wait_for_room_ms = 100;

std::atomic<int> message_descriptor{STDERR_FILENO};

bool wait_for_room(int descriptor) {
    pollfd request{descriptor, POLLOUT, 0};
    int ready = 0;
    do {
        ready = poll(&request, 1, longest_wait_for_room_ms);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (request.revents & POLLOUT) != 0;
}

}  // namespace

void write_standard_error_line(std::string_view line) {
    std::string text(line);
    text += '\n';
    // Anything still buffered in C's stream goes first, so that the order is kept.
    std::fflush(stderr);
    const int saved_errno = errno;
    const int descriptor = message_descriptor.load(std::memory_order_acquire);
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t result = write(descriptor, text.data() + written, text.size() - written);
        if (result > 0) {
            written += static_cast<std::size_t>(result);
        } else if (result < 0 && errno == EINTR) {
            continue;
        } else if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for_room(descriptor)) {
            continue;
        } else {
            // EPIPE, EBADF, a full pipe nobody reads, or a device that takes nothing.
            break;
        }
    }
    errno = saved_errno;
}

void set_standard_error_descriptor(int descriptor) {
    message_descriptor.store(descriptor, std::memory_order_release);
}

}  // namespace quorvale
