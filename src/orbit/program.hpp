#pragma once

namespace quorvale {

// The program's entry point, run inside the runtime. Never returns.
[[noreturn]] void program_main();

// The F1 trap's handler and the "x" choice of both menus: falling chime, clear screen, end.
[[noreturn]] void exit_program();

}  // namespace quorvale
