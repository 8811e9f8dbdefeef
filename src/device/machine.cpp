#include "device/machine.hpp"

#include <cassert>

#include "device/frame.hpp"
#include "device/keyboard.hpp"
#include "device/screen_memory.hpp"
#include "device/text_console.hpp"
#include "device/tone.hpp"
#include "platform/word_wait.hpp"

namespace quorvale {

Doorbell program_doorbell;

namespace frame_detail {
void reset_frame();
}

namespace {
// Set by the program thread as it enters the frame, read by it and by test threads.
std::atomic<Host*> active_host{nullptr};
}  // namespace

void Doorbell::ring() {
    rings_.fetch_add(1, std::memory_order_acq_rel);
    wake_word_waiters(rings_);
}

void Doorbell::wait(std::uint32_t seen, std::chrono::nanoseconds timeout) {
    // Returns at once when the bell rang after `seen` was read (the word no longer holds it).
    wait_for_word_change(rings_, seen, timeout);
}

Host& host() {
    Host* const current = active_host.load(std::memory_order_acquire);
    assert(current != nullptr);
    return *current;
}

Host* current_host() {
    return active_host.load(std::memory_order_acquire);
}

void set_host(Host* host) {
    active_host.store(host, std::memory_order_release);
}

void reset_machine() {
    reset_screen_memory();
    reset_text_console();
    reset_keyboard();
    reset_tone_service();
    frame_detail::reset_frame();
}

}  // namespace quorvale
