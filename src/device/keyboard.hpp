#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "device/host_contract.hpp"

namespace quorvale {

// How many key strokes can wait in the key queue: the PC keyboard BIOS's 15. Strokes
// beyond it are dropped, the newest first: a waiting stroke is never overwritten.
inline constexpr std::size_t key_queue_capacity = 15;

// The key queue: a ring with one consumer, the program thread, which takes keys without a
// lock. Strokes may come from more than one thread (the window thread, a test, a virtual
// clock's schedule), so appending is serialised by a lock that the consumer never takes.
// One slot stays free to tell full from empty.
class KeyQueue {
public:
    // Appends a stroke (Machine::deliver_key, on the threads that see key strokes); true
    // when it was queued. When the queue is full the stroke is dropped. A repeated stroke
    // joins only an empty queue: a key held down while the program reads no keys (the
    // singing orbit looks once a pass) leaves one stroke waiting, not a pile ahead of the
    // next key pressed, while a program that takes its keys as they come (a prompt, under
    // a held Backspace) gets every repeat.
    bool push(KeyStroke stroke, StrokeOrigin origin = StrokeOrigin::pressed);
    // The oldest stroke, taken out; program thread only.
    std::optional<KeyStroke> take();
    // True when at least one stroke is waiting. Any thread.
    bool waiting() const;
    // Empties the queue (start-up state).
    void clear();

private:
    static constexpr std::size_t slots = key_queue_capacity + 1;
    std::array<KeyStroke, slots> strokes_{};
    std::atomic<std::size_t> head_{0};  // next to take; written by the program thread
    std::atomic<std::size_t> tail_{0};  // next free; written under producer_mutex_
    std::mutex producer_mutex_;
};

// Never waits for a key: the empty string when no key is waiting; otherwise it takes the
// oldest key and gives its character code as one byte, or byte 0 and the scan code for a
// key without one. An empty poll in a text mode lets the host hold the program until its
// next presented picture (Host::key_poll); a key that comes meanwhile is given.
std::string poll_key();

// Takes the next key stroke, waiting (without spinning) until there is one. Throws
// ProgramEnd when a quit is requested while it waits.
KeyStroke wait_key_stroke();

// True when at least one key stroke is waiting.
bool key_waiting();

// Drops every waiting key stroke (a text screen set back to its start-up state).
void clear_key_queue();

}  // namespace quorvale
