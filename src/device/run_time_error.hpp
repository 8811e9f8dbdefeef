#pragma once

#include <cstdint>
#include <string>

#include "device/machine_core.hpp"
#include "platform/source_location.hpp"

namespace quorvale {

// The numbered run-time errors. There is no message text per code: the report shows the number.
inline constexpr int error_illegal_function_call = 5;
inline constexpr int error_overflow = 6;
inline constexpr int error_out_of_memory = 7;
inline constexpr int error_division_by_zero = 11;
inline constexpr int error_stack_exhausted = 201;

// Thrown by run_time_error and caught only by the runtime (and by the orbit tracer),
// which writes the report and ends the program. `location` identifies the place in the
// program from which the failing operation was called: the source line of that call.
struct RunTimeError {
    int code;
    std::uint32_t location;
};

// The report's one line, without a line end: "Error 6 at pgm-ctr: 3409".
std::string run_time_error_report(const RunTimeError& error);

// Stops the program with a numbered run-time error. A pending arithmetic fault's code
// replaces `code` (and is no longer pending). Never returns.
[[noreturn]] void run_time_error(int code, SourceLocation where = SourceLocation::current());

// Records an arithmetic fault as pending, unless one is pending already; the next
// check_fault reports it.
void record_fault(int code);

// The pending fault's code, or 0 when none is pending.
[[gnu::always_inline]] inline int pending_fault() {
    return machine_core().pending_fault_code;
}

}  // namespace quorvale
