#pragma once

#include <cstdint>

namespace quorvale {

// The lowest address of the calling thread's stack (stacks grow down on every processor the
// program runs on), or 0 where the system cannot tell; the runtime then skips its stack check.
std::uintptr_t current_thread_stack_low();

}  // namespace quorvale
