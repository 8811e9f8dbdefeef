#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>

namespace quorvale {

// How write_all waits for room in a descriptor that may have none. By default (or without a
// `wait`) it waits for none: a write that finds no room (EAGAIN) fails like any other.
struct RoomWait {
    enum class When {
        never,
        // After a write that found no room (EAGAIN or EWOULDBLOCK: a descriptor in
        // non-blocking mode), before that write is made again.
        when_full,
        // Before every write, the first included, and so again before a write is made again
        // after EINTR or EAGAIN: for a descriptor in blocking mode whose writer must never
        // be held for long.
        before_each_write,
    };
    When when = When::never;
    // Waits until the descriptor may take a write, or gives up: 0 when the write may go
    // ahead, else the errno that ends the writing (ETIMEDOUT, say).
    std::function<int()> wait;
};

// Writes all `size` bytes at `data` to `descriptor`, at the descriptor's position: a write
// that a signal interrupted before it wrote anything (EINTR) is made again, and a partial
// write is followed by a write of the bytes left. Gives the number of bytes written: `size`
// when all were, fewer when a write failed, with errno saying why: the failed write's own
// error, the error `room`'s wait gave up with, or EIO for a write that took nothing and gave
// no reason (no file on Linux does that; it is not tried for ever). errno is set only when
// fewer bytes were written. Nothing is written for a `size` of 0.
std::size_t write_all(int descriptor, const void* data, std::size_t size, const RoomWait& room = {});

// The same at `offset` in the file, with pwrite(): the descriptor's position stays where it
// was.
std::size_t pwrite_all(int descriptor, const void* data, std::size_t size, off_t offset, const RoomWait& room = {});

}  // namespace quorvale
