#pragma once

namespace quorvale {

// Makes the process safe to start from anywhere, before anything else opens a descriptor:
// standard input, output and error that were closed are opened on /dev/null, so that no
// later descriptor (the display connection, a sound device) takes their numbers and
// receives the program's messages; and SIGPIPE is ignored, so that a message written to a
// pipe whose reader has gone fails with EPIPE instead of ending the program.
void prepare_standard_streams();

}  // namespace quorvale
