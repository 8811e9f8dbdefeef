#pragma once

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>

#include "device/extended_real.hpp"
#include "device/keyboard.hpp"
#include "device/run_time_error.hpp"
#include "platform/source_location.hpp"

namespace quorvale {

class Host;

// Thrown by end_program once the program has ended in order, and when the program is asked
// to quit from outside (window closed, SIGINT, SIGTERM). Only the frame catches it.
struct ProgramEnd {
    enum class Reason { ended, quit_requested };
    Reason reason;
};

using TrapHandler = void (*)();

// Key numbers of trap_key: 1-10 are F1-F10, 11-14 the cursor keys up, left, right, down,
// 15-29 program-defined keys, 30 and 31 F11 and F12.
inline constexpr int trap_key_f1 = 1;
inline constexpr int trap_key_count = 31;

// Arms `handler` for key number `key_number` (1-31, else run-time error 5) and switches
// the trap on; a held trap stays held. From then on the key never reaches the key queue.
void trap_key(std::int16_t key_number, TrapHandler handler, SourceLocation where = SourceLocation::current());

namespace frame_detail {
// The event flag: non-zero while a trap is pending and on, or a quit has been requested.
// It is the only thing a check point looks at. The two causes are separate bits so that
// the keystroke thread recomputing the trap bit can never clear a quit request.
inline constexpr std::uint8_t event_trap = 1;
inline constexpr std::uint8_t event_quit = 2;
extern std::atomic<std::uint8_t> event_flag;
[[gnu::cold, gnu::noinline]] void service_event(SourceLocation where);
// Records an overflow and reports the pending fault. Out of line and never returning, so
// that the fault check's rare path does not rejoin the statement's own code.
[[gnu::cold, gnu::noinline, noreturn]] void raise_value_fault(SourceLocation where);

// A trap handler is run only with at least this much stack left below the check point;
// with less the check point raises run-time error 201.
inline constexpr std::size_t handler_stack_reserve_bytes = 64 * 1024;
// Bytes of stack left below the caller's frame on the program thread (as far as the
// frame knows the thread's stack; very large when it does not).
std::size_t stack_room_bytes();
}  // namespace frame_detail

// Stands before every step of the program's own code. With nothing pending it costs one
// relaxed load and a predictable branch; a pending trap runs its handler here, a quit
// request ends the program here.
[[gnu::always_inline]] inline void check_point(SourceLocation where = SourceLocation::current()) {
    if (frame_detail::event_flag.load(std::memory_order_relaxed) != 0) [[unlikely]] {
        frame_detail::service_event(where);
    }
}

// True when the next check point has something to do: a trap is pending or a quit has
// been requested. For hosts that park the program and must let it go on such an event.
inline bool event_pending() {
    return frame_detail::event_flag.load(std::memory_order_acquire) != 0;
}

// Follows every step that computes with reals: reports a pending fault.
[[gnu::always_inline]] inline void check_fault(SourceLocation where = SourceLocation::current()) {
    if (pending_fault() != 0) [[unlikely]] {
        run_time_error(pending_fault(), where);
    }
}

// The check after a step that produced `value`. The arithmetic runs with its faults masked
// and the frame tests the values produced instead: a sum, difference or product of finite
// operands is infinite only after an overflow, and can never be a NaN, so a value that is
// not finite is recorded as overflow (6) and reported before it is stored, drawn or used.
[[gnu::always_inline]] inline void check_fault(Real value, SourceLocation where = SourceLocation::current()) {
    if (!is_finite(value)) [[unlikely]] {
        frame_detail::raise_value_fault(where);
    }
    check_fault(where);
}

// The same check for the software real where Real is the hardware one, so that the two can
// be measured side by side.
template <typename Number>
requires(std::same_as<Number, SoftExtendedReal> && !std::same_as<Number, Real>)
    [[gnu::always_inline]] inline void check_fault(Number value, SourceLocation where = SourceLocation::current()) {
    if (!value.is_finite()) [[unlikely]] {
        frame_detail::raise_value_fault(where);
    }
    check_fault(where);
}

// A real division: a zero divisor (including 0/0, an invalid division) records error 11;
// an overflowing quotient is left to check_fault(value). The statement goes on with the
// masked result, as after a fault on the PC.
[[gnu::always_inline]] inline Real divide(Real numerator, Real denominator) {
    if (denominator == 0) [[unlikely]] {
        record_fault(error_division_by_zero);
    }
    return numerator / denominator;
}

// A 16-bit integer addition with the overflow trap: run-time error 6 at once.
[[gnu::always_inline]] inline std::int16_t add_int16(std::int16_t left, std::int16_t right,
                                                     SourceLocation where = SourceLocation::current()) {
    std::int16_t sum;
    if (__builtin_add_overflow(left, right, &sum)) [[unlikely]] {
        run_time_error(error_overflow, where);
    }
    return sum;
}

// Waits while the tone player plays, stops it, hands the display and the keys back and ends
// the program with exit status 0 (by throwing ProgramEnd to the frame). Never returns.
[[noreturn]] void end_program();

// The keystroke source: every key press of the host (window thread or test) comes in here,
// before the key queue. A key whose trap is on or held is taken out and marks the trap
// pending: F1 (scan code 3Bh, or its Shift/Ctrl/Alt codes 54h, 5Eh, 68h, with no character
// code) and likewise F2-F12 and the cursor keys. Everything else is queued (a repeated
// stroke only into an empty queue, see queue_key_stroke). Any thread.
void keyboard_interrupt(KeyStroke stroke, StrokeOrigin origin = StrokeOrigin::pressed);

// Asks the program to end at once, wherever it is (window closed, SIGINT, SIGTERM): sound
// stops, nothing more is drawn, exit status 0. Safe from any thread and from a signal
// handler (it only touches lock-free atomics and wakes the program thread).
void request_quit();
bool quit_requested();
// Throws ProgramEnd{quit_requested} when a quit has been asked for; called by every wait.
void throw_if_quit();

// Runs `program` on the calling thread (the program thread) inside the frame: start-up,
// the trap and fault handling, the run-time error report and the orderly end. Returns the
// process exit status (0 whenever the program ended in order or with a run-time error).
// A program that returns is ended as by end_program.
int run_frame(Host& host, void (*program)());

}  // namespace quorvale
