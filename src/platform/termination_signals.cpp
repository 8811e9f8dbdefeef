/*
 * Sets process-wide signal actions: one signal is ignored, then three others share the caller's
 * handler.
 */
#include "platform/termination_signals.hpp"

#include <csignal>

namespace quorvale {

void call_on_termination_signals(void (*handler)(int)) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Restartable system calls, such as a blocked read, resume after the handler returns; poll
    // still fails with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

}  // namespace quorvale
