#pragma once

#include "host/common/command_line.hpp"

namespace quorvale {

// Runs `program` on a program thread inside the frame, with the SDL window (on this, the
// main thread), the audio output or its silent timer, and the steady clock. Returns the
// process exit status; a missing display is one line on standard error and status 1, and
// so is a recording file that cannot be written.
int run_sdl_program(void (*program)(), const DesktopOptions& options = {});

}  // namespace quorvale
