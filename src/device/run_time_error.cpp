#include "device/run_time_error.hpp"

namespace quorvale {

std::string run_time_error_report(const RunTimeError& error) {
    return "Error " + std::to_string(error.code) + " at pgm-ctr: " + std::to_string(error.location);
}

void record_fault(int code) {
    int& pending = machine_core().pending_fault_code;
    if (pending == 0) {
        pending = code;
    }
}

void run_time_error(int code, SourceLocation where) {
    int& pending = machine_core().pending_fault_code;
    if (pending != 0) {
        code = pending;
        pending = 0;
    }
    // The location is the source line of the call that failed; a compiler that cannot
    // tell it gives 0, which is no valid location, so such calls share location 1.
    const std::uint32_t line = where.line();
    throw RunTimeError{code, line > 0 ? line : 1u};
}

}  // namespace quorvale
