#pragma once

#include <string>
#include <string_view>

namespace quorvale {

// Writes `line` and a line end to standard error in one write, so that lines from two
// threads never interleave. It never blocks for long: it writes only once poll() finds
// room, waits for room at most a tenth of a second (and not at all while a reader has
// stopped reading), and cuts a line to PIPE_BUF bytes, which a pipe with room takes whole.
// A line that cannot be written (standard error closed, a pipe whose reader has gone or
// does not read, a full disk) is dropped: a message is never worth stopping the program
// for. Safe to call from any thread.
void write_standard_error_line(std::string_view line);

// A text the user gave (an argument, a file name) as a message may echo it: control
// characters and the backslash are written as C escapes (\n, \t, \\, \x1b), so the message
// stays one line and shows what was typed; beyond 200 bytes it is cut and ends in "...".
std::string printable_text(std::string_view text);

// Where write_standard_error_line writes: standard error (descriptor 2) unless a guard that
// points standard error elsewhere while libraries start has lent the original here.
void set_standard_error_descriptor(int descriptor);

}  // namespace quorvale
