#include "host/sdl/ending_watch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "device/host_contract.hpp"
#include "platform/standard_error.hpp"
#include "platform/termination_signals.hpp"

namespace quorvale {

namespace {

// How long an orderly end may take after a signal before the process ends without it. An
// orderly end takes milliseconds; this bound is met when the display holds the window's
// thread (a stopped X server), or on a machine too loaded to end in time.
constexpr int orderly_end_bound_ms = 1000;

// Process-wide, as the signals are: the handler's way to the watch (a pipe, written with
// one async-signal-safe write), whether the program has begun to run, and the step that
// brings what it writes to an end (the recording), run once by whichever comes first.
struct EndingWatchState {
    std::atomic<int> signal_pipe{-1};
    std::atomic<bool> running{false};
    std::mutex step_mutex;
    std::function<void()> ending_step;
};
EndingWatchState ending_watch_state;

// Async-signal-safe: bound_machine only loads the machine's binding, request_quit stores to
// lock-free atomics and wakes a futex; write() is safe, and its errno is put back.
extern "C" void on_termination_signal(int) {
    if (Machine* const bound = bound_machine()) {
        bound->request_quit();
    }
    const int saved_errno = errno;
    if (const int pipe_end = ending_watch_state.signal_pipe.load(std::memory_order_relaxed); pipe_end >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(pipe_end, &byte, 1);
    }
    errno = saved_errno;
}

}  // namespace

void run_ending_step();

namespace {

void watch_for_signals(int read_end) {
    char byte = 0;
    while (::read(read_end, &byte, 1) < 0 && errno == EINTR) {
    }
    if (ending_watch_state.running.load(std::memory_order_acquire)) {
        // The program runs: its orderly end goes first. The process ends when it is done,
        // so this wait is cut short by the end itself.
        pollfd never{read_end, 0, 0};
        ::poll(&never, 0, orderly_end_bound_ms);
        write_standard_error_line("quorvale: the window did not close within a second; ending without it");
        run_ending_step();
    }
    std::_Exit(0);
}

void start_watch() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;  // too few descriptors: signals still end the program, in the orderly way
    }
    // The read end blocks; the handler's end never does (a second signal finds it full or
    // not, the watch is woken all the same).
    ::fcntl(ends[0], F_SETFL, 0);
    try {
        std::thread(watch_for_signals, ends[0]).detach();
    } catch (const std::exception&) {
        ::close(ends[0]);
        ::close(ends[1]);
        return;
    }
    ending_watch_state.signal_pipe.store(ends[1], std::memory_order_relaxed);
}

}  // namespace

// The handlers stay until the process exits: a signal while the program is already ending
// (after a refusal, say) only asks again for the end under way.
void install_ending_watch() {
    start_watch();
    // SIGXFSZ is ignored there too: a recording that meets a size limit (ulimit -f) fails
    // its write with EFBIG and ends, instead of the kernel's signal ending the program.
    call_on_termination_signals(on_termination_signal);
}

void started_running() {
    ending_watch_state.running.store(true, std::memory_order_release);
}

void set_ending_step(std::function<void()> step) {
    const std::lock_guard lock(ending_watch_state.step_mutex);
    ending_watch_state.ending_step = std::move(step);
}

void run_ending_step() {
    const std::lock_guard lock(ending_watch_state.step_mutex);
    if (ending_watch_state.ending_step) {
        const std::function<void()> step = std::move(ending_watch_state.ending_step);
        ending_watch_state.ending_step = nullptr;
        step();
    }
}

}  // namespace quorvale
