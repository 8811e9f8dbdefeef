/*
 * Waits for room in a full FIFO by polling it for writing, and turns each outcome into 0 or an
 * errno value for the writer.
 */
#include "host/desktop/fifo_room.hpp"

#include <poll.h>

#include <cerrno>

namespace quorvale {

int wait_for_fifo_room(int descriptor, const std::atomic<bool>* give_up) {
    constexpr int longest_wait_ms = static_cast<int>(longest_wait_for_fifo_reader.count());
    constexpr int look_interval_ms = static_cast<int>(fifo_give_up_look_interval.count());
    for (int waited_ms = 0; waited_ms < longest_wait_ms; waited_ms += look_interval_ms) {
        if (give_up != nullptr && give_up->load(std::memory_order_acquire)) {
            return ETIMEDOUT;
        }
        pollfd request{descriptor, POLLOUT, 0};
        // With a flag, each poll lasts 20 ms, so 100 rounds fill the 2000 ms; without one, a
        // single poll takes the whole time.
        const int ready = ::poll(&request, 1, give_up != nullptr ? look_interval_ms : longest_wait_ms);
        if (ready > 0 && (request.revents & POLLOUT) != 0) {
            return 0;
        }
        if (ready < 0 && errno == EINTR) {
            // The interrupted round still counts, so signals cannot keep the loop going for ever.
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

}  // namespace quorvale
