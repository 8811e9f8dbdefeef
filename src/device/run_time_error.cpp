#include "device/run_time_error.hpp"

namespace quorvale {

namespace frame_detail {
int pending_fault_code = 0;
}  // namespace frame_detail

void record_fault(int code) {
    if (frame_detail::pending_fault_code == 0) {
        frame_detail::pending_fault_code = code;
    }
}

void run_time_error(int code, std::source_location where) {
    if (frame_detail::pending_fault_code != 0) {
        code = frame_detail::pending_fault_code;
        frame_detail::pending_fault_code = 0;
    }
    throw RunTimeError{code, where.line() > 0 ? static_cast<std::uint32_t>(where.line()) : 1u};
}

}  // namespace quorvale
