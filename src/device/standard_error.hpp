#pragma once

#include <string_view>

namespace quorvale {

// Writes `line` and a line end to standard error in one write, so that lines from two
// threads never interleave. A line that cannot be written (standard error closed, a pipe
// whose reader has gone, a full non-blocking pipe) is dropped: a message is never worth
// stopping the program for. Safe to call from any thread.
void write_standard_error_line(std::string_view line);

// Where write_standard_error_line writes: standard error (descriptor 2) unless a guard that
// points standard error elsewhere while libraries start has lent the original here.
void set_standard_error_descriptor(int descriptor);

}  // namespace quorvale
