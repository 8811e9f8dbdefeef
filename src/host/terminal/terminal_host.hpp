#pragma once

#include "device/host_contract.hpp"
#include "host/desktop/command_line.hpp"

namespace quorvale {

// The terminal host (quorvale --terminal): the program in the terminal it was started from,
// built on host/desktop's model host (RealTimeHost).
//
// What it implements:
// - picture: the text screens in the terminal's 16 colours, code page 437 as Unicode,
//   blink as blink, the cursor at the program's cursor; only the changed cells are written
//   after a wholesale change (terminal/terminal_picture). The orbit in sixel graphics, pixel
//   for pixel, where the primary device attributes say the terminal has them (or --sixel),
//   else in Unicode braille at the terminal's size, 4:3 kept. Calm flashing (FlashLimiter)
//   with --reduced-motion and over SSH, where frequent updates cost the connection.
// - keys: standard input in raw mode, its escape sequences decoded (terminal/terminal_keys)
//   into key-downs and text for host/common's KeyTranslator.
// - sound: SDL's audio without a window (sdl/speaker_output) when the session is local and
//   a device exists; else the output's silent timer, said in one line.
// - idle waiting: the model host's presentation gate, released at each written frame
//   (PresentationPacer).
// - ending: F1 and x end it; SIGINT (Ctrl+C), SIGTERM and SIGHUP ask the machine to quit;
//   SIGTSTP (Ctrl+Z) puts the terminal back and stops, and SIGCONT redraws; SIGWINCH
//   redraws at the new size. The terminal's mode, cursor, colours and screen are put back
//   on every way out, and standard error's lines of the run follow once it is.
//
// Returns the exit status: 0 for an ordinary end, 2 when standard input or output is no
// terminal that can show the screens (TERM=dumb, say), 1 when the recording cannot be
// written.
int run_terminal_program(Machine& machine, void (*program)(), const DesktopOptions& options);

}  // namespace quorvale
