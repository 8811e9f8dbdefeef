#include "device/keyboard.hpp"

#include "device/machine_state.hpp"

namespace quorvale {

bool KeyQueue::push(KeyStroke stroke, StrokeOrigin origin) {
    std::lock_guard lock(producer_mutex_);
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (origin == StrokeOrigin::repeated && tail != head_.load(std::memory_order_acquire)) {
        return false;  // a repeat while keys still wait
    }
    const std::size_t next = (tail + 1) % slots;
    if (next == head_.load(std::memory_order_acquire)) {
        return false;  // full: the new stroke is dropped, as the PC's BIOS drops it
    }
    strokes_[tail] = stroke;
    tail_.store(next, std::memory_order_release);
    return true;
}

std::optional<KeyStroke> KeyQueue::take() {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) {
        return std::nullopt;
    }
    const KeyStroke stroke = strokes_[head];
    head_.store((head + 1) % slots, std::memory_order_release);
    return stroke;
}

bool KeyQueue::waiting() const {
    return head_.load(std::memory_order_relaxed) != tail_.load(std::memory_order_acquire);
}

void KeyQueue::clear() {
    std::lock_guard lock(producer_mutex_);
    head_.store(0, std::memory_order_relaxed);
    tail_.store(0, std::memory_order_release);
}

bool key_waiting() {
    return machine_state().keys.waiting();
}

void clear_key_queue() {
    machine_state().keys.clear();
}

std::string poll_key() {
    MachineState& current = machine_state();
    // In a text screen an empty poll is the program waiting for a key: the host may hold
    // it until the next presented picture, or until a key comes, which is then taken at
    // once. In graphics mode it is the orbit's look at the keyboard between two passes of
    // drawing, which is never held back (the browser's host gives way to the page now and
    // then from here).
    if (Host* const waiting_host = current.host.load(std::memory_order_acquire)) {
        waiting_host->key_poll(!current.screen.graphics_mode_active() && !current.keys.waiting());
    }
    const auto stroke = current.keys.take();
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
        if (const auto stroke = machine_state().keys.take()) {
            return *stroke;
        }
        host().wait_for_key();
    }
}

}  // namespace quorvale
