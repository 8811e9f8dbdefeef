#pragma once

namespace quorvale {

// The signals that ask a program to end (SIGINT, SIGTERM, and SIGHUP: the terminal that
// started it has gone) call `handler`, which must be async-signal-safe; SIGXFSZ is ignored,
// so that a write past a size limit (ulimit -f) fails with EFBIG instead of ending the
// process. The handlers stay until the process exits. Calling it again replaces them.
void call_on_termination_signals(void (*handler)(int));

}  // namespace quorvale
