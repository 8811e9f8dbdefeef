#include "device/machine.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cassert>
#include <climits>
#include <ctime>

#include "device/frame.hpp"
#include "device/keyboard.hpp"
#include "device/screen_memory.hpp"
#include "device/text_console.hpp"
#include "device/tone.hpp"

namespace quorvale {

Doorbell program_doorbell;

namespace frame_detail {
void reset_frame();
}

namespace {
// Set by the program thread as it enters the frame, read by it and by test threads.
std::atomic<Host*> active_host{nullptr};

long futex(std::atomic<std::uint32_t>* word, int operation, std::uint32_t value, const timespec* timeout) {
    return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), operation, value, timeout, nullptr, 0);
}
}  // namespace

void Doorbell::ring() {
    rings_.fetch_add(1, std::memory_order_acq_rel);
    futex(&rings_, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
}

void Doorbell::wait(std::uint32_t seen, std::chrono::nanoseconds timeout) {
    if (timeout <= std::chrono::nanoseconds::zero()) {
        return;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    const timespec relative{static_cast<time_t>(seconds.count()), static_cast<long>((timeout - seconds).count())};
    // Returns at once when the bell rang after `seen` was read (the word no longer holds it).
    futex(&rings_, FUTEX_WAIT_PRIVATE, seen, &relative);
}

Host& host() {
    Host* const current = active_host.load(std::memory_order_acquire);
    assert(current != nullptr);
    return *current;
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
