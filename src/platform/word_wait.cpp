#include "platform/word_wait.hpp"

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#else
#include <condition_variable>
#include <mutex>
#endif

namespace quorvale {

#if defined(__linux__)

// Linux: the futex system call sleeps on the word itself. Waking is one system call with no
// lock, so it is safe from the audio callback and from a signal handler.
namespace {
long futex(std::atomic<std::uint32_t>& word, int operation, std::uint32_t value, const timespec* timeout) {
    return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), operation, value, timeout, nullptr, 0);
}
}  // namespace

void wait_for_word_change(std::atomic<std::uint32_t>& word, std::uint32_t seen, std::chrono::nanoseconds timeout) {
    if (timeout <= std::chrono::nanoseconds::zero()) {
        return;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    const timespec relative{static_cast<time_t>(seconds.count()), static_cast<long>((timeout - seconds).count())};
    // The kernel compares the word with `seen` before it sleeps, so a change made after the
    // caller read the word is never missed.
    futex(word, FUTEX_WAIT_PRIVATE, seen, &relative);
}

void wake_word_waiters(std::atomic<std::uint32_t>& word) {
    futex(word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
}

#else

// Elsewhere: one condition variable for every word (there is one doorbell in the program;
// tests make a few more), each waiter re-checking its own word when woken. std::atomic::wait
// would need no lock but has no timeout. The waker takes the lock only if it is free, so it
// never blocks; when the lock is busy a waiter may be between its check and its sleep, and
// then it sleeps until its timeout, which every caller keeps short.
namespace {
std::mutex word_mutex;
std::condition_variable word_changed;
}  // namespace

void wait_for_word_change(std::atomic<std::uint32_t>& word, std::uint32_t seen, std::chrono::nanoseconds timeout) {
    if (timeout <= std::chrono::nanoseconds::zero()) {
        return;
    }
    std::unique_lock lock(word_mutex);
    if (word.load(std::memory_order_acquire) != seen) {
        return;
    }
    word_changed.wait_for(lock, timeout);
}

void wake_word_waiters(std::atomic<std::uint32_t>& word) {
    (void)word;
    if (word_mutex.try_lock()) {
        word_mutex.unlock();
    }
    word_changed.notify_all();
}

#endif

}  // namespace quorvale
