/*
 * Both public functions run one loop that counts the bytes already taken and offers the kernel the
 * rest. A missing offset selects write(), a given one pwrite(). A room wait that gives up ends the
 * loop as a failed write does, with a short count and errno set.
 */
#include "platform/write_all.hpp"

#include <unistd.h>

#include <cerrno>
#include <optional>

namespace quorvale {

namespace {

// The room wait's answer, left in errno when it gives up.
bool room_to_write(const RoomWait& room) {
    if (const int error = room.wait(); error != 0) {
        errno = error;
        return false;
    }
    return true;
}

std::size_t write_from(int descriptor, const void* data, std::size_t size, std::optional<off_t> offset,
                       const RoomWait& room) {
    const auto* bytes = static_cast<const char*>(data);
    // Calling an empty std::function would throw, so a policy that comes without a wait is treated
    // as never.
    const RoomWait::When when = room.wait ? room.when : RoomWait::When::never;
    std::size_t written = 0;
    while (written < size) {
        if (when == RoomWait::When::before_each_write && !room_to_write(room)) {
            return written;
        }
        // pwrite() moves no position, so the offset advances by hand: 10 bytes at offset 100, 4
        // taken, leaves 6 to write at 104.
        const ssize_t result =
            offset ? ::pwrite(descriptor, bytes + written, size - written, *offset + static_cast<off_t>(written))
                   : ::write(descriptor, bytes + written, size - written);
        if (result > 0) {
            written += static_cast<std::size_t>(result);
            continue;
        }
        if (result == 0) {
            errno = EIO;
            return written;
        }
        if (errno == EINTR) {
            continue;
        }
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && when != RoomWait::When::never) {
            // Under before_each_write the top of the loop waits before the retry, so waiting here
            // as well would wait twice for one write.
            if (when == RoomWait::When::when_full && !room_to_write(room)) {
                return written;
            }
            continue;
        }
        return written;
    }
    return written;
}

}  // namespace

std::size_t write_all(int descriptor, const void* data, std::size_t size, const RoomWait& room) {
    return write_from(descriptor, data, size, std::nullopt, room);
}

std::size_t pwrite_all(int descriptor, const void* data, std::size_t size, off_t offset, const RoomWait& room) {
    return write_from(descriptor, data, size, offset, room);
}

}  // namespace quorvale
