#pragma once

namespace quorvale {

// SIGINT, SIGTERM and SIGHUP end the program at once in every state, a display that no
// longer answers included. The signal handler asks the machine to end, as F1 would without
// its chime, and tells a watch thread of its own. While the program is still starting
// (the display being opened, the window being made: calls that wait for the X server)
// nothing has been committed, so the watch ends the process there and then, with status 0.
// Once the program runs, the orderly end comes first (it brings a recording to its end);
// the watch ends the process only if that end is held (a stopped X server), after
// `orderly_end_bound`.
//
// Call install_ending_watch() once, first; started_running() as the program begins.
void install_ending_watch();
void started_running();

}  // namespace quorvale
