#pragma once

namespace quorvale {

// Runs `program` on a program thread inside the frame, with the SDL window (on this, the
// main thread), the audio output or its silent timer, and the steady clock. Returns the
// process exit status; a missing display is one line on standard error and status 1.
int run_sdl_program(void (*program)());

}  // namespace quorvale
