#pragma once

#include <cstdint>

#include "device/check_point.hpp"
#include "device/key_traps.hpp"
#include "platform/source_location.hpp"

// The runtime: the program's traps, its end, and what runs it.

namespace quorvale {

// Arms `handler` for key number `key_number` (1-31, else run-time error 5) and switches
// the trap on; a held trap stays held. From then on the key never reaches the key queue.
void trap_key(std::int16_t key_number, TrapHandler handler, SourceLocation where = SourceLocation::current());

// Waits while the tone player plays, stops it, hands the display and the keys back and ends
// the program with exit status 0 (by throwing ProgramEnd to the runtime). Never returns.
[[noreturn]] void end_program();

// The runtime itself, on the bound machine and the calling thread (Machine::run calls it):
// start-up, the trap and fault handling, the run-time error report and the orderly end.
// Returns the process exit status.
int run_in_runtime(void (*program)());

}  // namespace quorvale
