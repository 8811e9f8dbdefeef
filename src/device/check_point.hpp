#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>

#include "device/machine_core.hpp"
#include "device/run_time_error.hpp"
#include "platform/source_location.hpp"
#include "real/extended_real.hpp"

// The checks that stand between the program's steps: the check point (traps, a quit) and
// the fault checks after every step that computes. They reach only the ground floor; what
// they call when something is pending is the runtime's (runtime.cpp).

namespace quorvale {

namespace runtime_detail {
[[gnu::cold, gnu::noinline]] void service_event(SourceLocation where);
// Records an overflow and reports the pending fault. Out of line and never returning, so
// that the fault check's rare path does not rejoin the statement's own code.
[[gnu::cold, gnu::noinline, noreturn]] void raise_value_fault(SourceLocation where);

// A trap handler is run only with at least this much stack left below the check point;
// with less the check point raises run-time error 201.
inline constexpr std::size_t handler_stack_reserve_bytes = 64 * 1024;
// Bytes of stack left below the caller's frame on the program thread (as far as the
// runtime knows the thread's stack; very large when it does not).
std::size_t stack_room_bytes();
}  // namespace runtime_detail

// Stands before every step of the program's own code. With nothing pending it costs two
// loads (the binding, kept in a register through a run of statements, and the event
// flag) and a predictable branch; a pending trap runs its handler here, a quit
// request ends the program here.
[[gnu::always_inline]] inline void check_point(SourceLocation where = SourceLocation::current()) {
    if (machine_core().event_flag.load(std::memory_order_relaxed) != 0) [[unlikely]] {
        runtime_detail::service_event(where);
    }
}

// Follows every step that computes with reals: reports a pending fault.
[[gnu::always_inline]] inline void check_fault(SourceLocation where = SourceLocation::current()) {
    if (pending_fault() != 0) [[unlikely]] {
        run_time_error(pending_fault(), where);
    }
}

// The check after a step that produced `value`. The arithmetic runs with its faults masked
// and the runtime tests the values produced instead: a sum, difference or product of finite
// operands is infinite only after an overflow, and can never be a NaN, so a value that is
// not finite is recorded as overflow (6) and reported before it is stored, drawn or used.
[[gnu::always_inline]] inline void check_fault(Real value, SourceLocation where = SourceLocation::current()) {
    if (!is_finite(value)) [[unlikely]] {
        runtime_detail::raise_value_fault(where);
    }
    check_fault(where);
}

// The same check for the software real where Real is the hardware one, so that the two can
// be measured side by side.
template <typename Number>
requires(std::same_as<Number, SoftExtendedReal> && !std::same_as<Number, Real>)
    [[gnu::always_inline]] inline void check_fault(Number value, SourceLocation where = SourceLocation::current()) {
    if (!value.is_finite()) [[unlikely]] {
        runtime_detail::raise_value_fault(where);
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

}  // namespace quorvale
