#include "device/keyboard.hpp"

#include <array>
#include <atomic>
#include <mutex>
#include <optional>

#include "device/frame.hpp"
#include "device/host.hpp"
#include "device/machine.hpp"
#include "device/screen_memory.hpp"

namespace quorvale {

namespace {

// A ring with one consumer, the program thread, which takes keys without a lock. Strokes
// may come from more than one thread (the window thread, a test, a virtual clock's
// schedule), so appending is serialised by a lock that the consumer never takes. One slot
// stays free to tell full from empty.
constexpr std::size_t key_queue_slots = key_queue_capacity + 1;

struct KeyQueue {
    std::array<KeyStroke, key_queue_slots> strokes{};
    std::atomic<std::size_t> head{0};  // next to take; written by the program thread
    std::atomic<std::size_t> tail{0};  // next free; written under producer_mutex
    std::mutex producer_mutex;
};

KeyQueue key_queue;

std::optional<KeyStroke> take_key_stroke() {
    const std::size_t head = key_queue.head.load(std::memory_order_relaxed);
    if (head == key_queue.tail.load(std::memory_order_acquire)) {
        return std::nullopt;
    }
    const KeyStroke stroke = key_queue.strokes[head];
    key_queue.head.store((head + 1) % key_queue_slots, std::memory_order_release);
    return stroke;
}

}  // namespace

void queue_key_stroke(KeyStroke stroke, StrokeOrigin origin) {
    {
        std::lock_guard lock(key_queue.producer_mutex);
        const std::size_t tail = key_queue.tail.load(std::memory_order_relaxed);
        if (origin == StrokeOrigin::repeated && tail != key_queue.head.load(std::memory_order_acquire)) {
            return;  // a repeat while keys still wait
        }
        const std::size_t next = (tail + 1) % key_queue_slots;
        if (next == key_queue.head.load(std::memory_order_acquire)) {
            return;  // full: the new stroke is dropped, as the PC's BIOS drops it
        }
        key_queue.strokes[tail] = stroke;
        key_queue.tail.store(next, std::memory_order_release);
    }
    program_doorbell.ring();
}

bool key_waiting() {
    return key_queue.head.load(std::memory_order_relaxed) != key_queue.tail.load(std::memory_order_acquire);
}

std::string poll_key() {
    // Every poll tells the host that the program is running its own loops (the browser's
    // host gives way to the page now and then from here).
    if (Host* const current = current_host()) {
        current->key_polled();
    }
    auto stroke = take_key_stroke();
    // In a text screen an empty poll is the program waiting for a key: the host may hold
    // it until the next presented frame, or until a key comes, which is then taken at once.
    // In graphics mode it is the orbit's look at the keyboard between two passes of
    // drawing, which is never held back.
    if (!stroke && !graphics_mode_active()) {
        if (Host* const current = current_host()) {
            current->wait_for_next_frame();
        }
        stroke = take_key_stroke();
    }
    if (!stroke) {
        return {};
    }
    if (stroke->character != 0) {
        return std::string(1, static_cast<char>(stroke->character));
    }
    return std::string{'\0', static_cast<char>(stroke->scan)};
}

KeyStroke wait_key_stroke() {
    for (;;) {
        throw_if_quit();
        if (const auto stroke = take_key_stroke()) {
            return *stroke;
        }
        host().wait_for_key();
    }
}

void reset_keyboard() {
    std::lock_guard lock(key_queue.producer_mutex);
    key_queue.head.store(0, std::memory_order_relaxed);
    key_queue.tail.store(0, std::memory_order_release);
}

}  // namespace quorvale
