#pragma once

#include <atomic>
#include <cstdint>
#include <source_location>

#include "device/extended_real.hpp"
#include "device/keyboard.hpp"
#include "device/run_time_error.hpp"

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

// Arms `handler` for key number `key_number` (1-31, else run-time error 5) and switches
// the trap on; a held trap stays held.
void trap_key(std::int16_t key_number, TrapHandler handler,
              std::source_location where = std::source_location::current());

namespace frame_detail {
// Set while a trap is pending and on, or a quit has been requested: the only thing a
// check point looks at.
extern std::atomic<bool> event_flag;
[[gnu::cold, gnu::noinline]] void service_event();
}  // namespace frame_detail

// Stands before every step of the program's own code. With nothing pending it costs one
// relaxed load and a predictable branch.
[[gnu::always_inline]] inline void check_point() {
    if (frame_detail::event_flag.load(std::memory_order_relaxed)) [[unlikely]] {
        frame_detail::service_event();
    }
}

// Follows every step that computes with reals: reports a pending fault.
[[gnu::always_inline]] inline void check_fault(std::source_location where = std::source_location::current()) {
    if (pending_fault() != 0) [[unlikely]] {
        run_time_error(pending_fault(), where);
    }
}

// The check after a step that produced `value`: a value that is not finite can only come
// from an overflow (no operation of the program divides or takes a root), so it is error 6,
// reported before the value is stored, drawn or used.
[[gnu::always_inline]] inline void check_fault(Real value,
                                               std::source_location where = std::source_location::current()) {
    if (!is_finite(value)) [[unlikely]] {
        record_fault(error_overflow);
    }
    check_fault(where);
}

// Waits while the tone player plays, stops it, hands the display back and ends the
// program with exit status 0 (by throwing ProgramEnd to the frame). Never returns.
[[noreturn]] void end_program();

// The keystroke source: every key press of the host (window thread or test) comes in here,
// before the key queue. F1 (scan code 3Bh, or its Shift/Ctrl/Alt codes 54h, 5Eh, 68h, with
// no character code) is taken out while its trap is on or held; everything else is queued.
void keyboard_interrupt(KeyStroke stroke);

// Asks the program to end at once, wherever it is (window closed, SIGINT, SIGTERM): sound
// stops, nothing more is drawn, exit status 0. Safe from any thread.
void request_quit();
bool quit_requested();
// Throws ProgramEnd{quit_requested} when a quit has been asked for; called by every wait.
void throw_if_quit();

// Runs `program` on the calling thread (the program thread) inside the frame: start-up,
// the trap and fault handling, the run-time error report and the orderly end. Returns the
// process exit status (0 whenever the program ended in order or with a run-time error).
int run_frame(Host& host, void (*program)());

}  // namespace quorvale
