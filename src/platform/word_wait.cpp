#include "platform/word_wait.hpp"

#include <condition_variable>
#include <mutex>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#endif

namespace quorvale {

namespace word_wait_detail {

// One condition variable for every word (there is one doorbell in the program; tests make a
// few more), each waiter re-checking its own word when woken. std::atomic::wait would need
// no lock but has no timeout. The waker takes the lock only if it is free, so it never
// blocks (the audio callback and signal handlers ring the doorbell); when the lock is busy a
// waiter may be between its check and its sleep, and then it sleeps until its timeout, which
// every caller keeps short.
namespace {
// Process-wide on purpose: a waker knows only the word, not who waits on it.
struct Waiters {
    std::mutex mutex;
    std::condition_variable changed;
};
Waiters waiters;
}  // namespace

void wait_on_condition(std::atomic<std::uint32_t>& word, std::uint32_t seen, std::chrono::nanoseconds timeout) {
    if (timeout <= std::chrono::nanoseconds::zero()) {
        return;
    }
    std::unique_lock lock(waiters.mutex);
    if (word.load(std::memory_order_acquire) != seen) {
        return;
    }
    waiters.changed.wait_for(lock, timeout);
}

void wake_on_condition(std::atomic<std::uint32_t>&) {
    // Taking and dropping the lock orders this wake after any waiter's check of the word:
    // that waiter is asleep by now and is woken below.
    if (waiters.mutex.try_lock()) {
        waiters.mutex.unlock();
    }
    waiters.changed.notify_all();
}

}  // namespace word_wait_detail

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

void wait_for_word_change(std::atomic<std::uint32_t>& word, std::uint32_t seen, std::chrono::nanoseconds timeout) {
    word_wait_detail::wait_on_condition(word, seen, timeout);
}

void wake_word_waiters(std::atomic<std::uint32_t>& word) {
    word_wait_detail::wake_on_condition(word);
}

#endif

}  // namespace quorvale
