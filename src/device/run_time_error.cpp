#include "device/run_time_error.hpp"

namespace quorvale {

namespace frame_detail {
int pending_fault_code = 0;
}  // namespace frame_detail

std::string run_time_error_report(const RunTimeError& error) {
    return "Error " + std::to_string(error.code) + " at pgm-ctr: " + std::to_string(error.location);
}

void record_fault(int code) {
    if (frame_detail::pending_fault_code == 0) {
        frame_detail::pending_fault_code = code;
    }
}

void run_time_error(int code, SourceLocation where) {
    if (frame_detail::pending_fault_code != 0) {
        code = frame_detail::pending_fault_code;
        frame_detail::pending_fault_code = 0;
    }
    // The location is the source line of the call that failed; a compiler that cannot
    // tell it gives 0, which is no valid location, so such calls share location 1.
    const std::uint32_t line = where.line();
    throw RunTimeError{code, line > 0 ? line : 1u};
}

}  // namespace quorvale
