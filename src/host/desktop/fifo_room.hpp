#pragma once

#include <atomic>
#include <chrono>

namespace quorvale {

// A recording written to a FIFO opened without blocking finds it full whenever its reader
// lags behind. Every recording writer (the WAV writer, the video encoder) gives the reader
// the same while to make room before it gives up.

// The longest a writer waits for a FIFO's reader to make room.
inline constexpr auto longest_wait_for_fifo_reader = std::chrono::milliseconds(2000);
// Between two looks at the flag that ends a wait for a FIFO's reader.
inline constexpr auto fifo_give_up_look_interval = std::chrono::milliseconds(20);

// Waits until the full FIFO `descriptor` has room for a write, for longest_wait_for_fifo_reader
// at most, or, when `give_up` is given, until `*give_up` is set (looked at every
// fifo_give_up_look_interval). 0 when there is room to write again, else the reason the
// writer gives up: ETIMEDOUT when the wait ran out or was given up, poll()'s errno when it
// failed, or EAGAIN (no room, the write's own error) when the FIFO broke meanwhile (its
// reader gone).
int wait_for_fifo_room(int descriptor, const std::atomic<bool>* give_up);

}  // namespace quorvale
