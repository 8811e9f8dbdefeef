#pragma once

#include <string>
#include <string_view>

namespace quorvale {

// Writes `line` and a line end to standard error, one line at a time, so that lines from
// two threads never interleave. It never blocks for long, whatever standard error is (a
// pipe, a file, a terminal that has stopped reading, a socket): a terminal or a pipe is
// written without blocking through a non-blocking twin of its own (the description shared
// with the shell stays as it was), a socket with MSG_DONTWAIT; each write waits for room
// first, a line waits for room at most a tenth of a second in all (and not at all while a
// reader has stopped reading), and a line is cut to PIPE_BUF bytes, which a pipe with room
// takes whole. A line that cannot be written (standard error closed, a pipe whose reader
// has gone or does not read, a full disk) is dropped: a message is never worth stopping the
// program for. Safe to call from any thread.
void write_standard_error_line(std::string_view line);

// A text the user gave (an argument, a file name) as a message may echo it: control
// characters and the backslash are written as C escapes (\n, \t, \\, \x1b), so the message
// stays one line and shows what was typed; beyond 200 bytes it is cut and ends in "...".
std::string printable_text(std::string_view text);
// The same escapes, never cut: for a path a message must show whole (where a file went).
std::string printable_path(std::string_view path);

// Where write_standard_error_line writes: standard error (descriptor 2) unless a guard that
// points standard error elsewhere while libraries start has lent the original here.
void set_standard_error_descriptor(int descriptor);

}  // namespace quorvale
