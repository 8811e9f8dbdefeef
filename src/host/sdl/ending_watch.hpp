#pragma once

#include <functional>

namespace quorvale {

// SIGINT, SIGTERM and SIGHUP end the program at once in every state, a display that no
// longer answers included. The signal handler asks the machine to end, as F1 would without
// its chime, and tells a watch thread of its own. While the program is still starting
// (the display being opened, the window being made: calls that wait for the X server)
// nothing has been committed, so the watch ends the process there and then, with status 0.
// Once the program runs, the orderly end comes first; when it has not ended the process a
// second after the signal (the window's thread held by a stopped X server, say), the watch
// runs the ending step itself (which brings the recording to its end), says so in one line
// and ends the process, with status 0.
//
// Call install_ending_watch() once, first; started_running() as the program begins.
void install_ending_watch();
void started_running();

// The step that brings what the running program writes to its end (the sound output's stop,
// which completes the recording), run once: by the orderly end through run_ending_step(), or
// by the watch. Set while the program runs; cleared (an empty step) before what it reaches
// goes away, which waits for a step in progress.
void set_ending_step(std::function<void()> step);
void run_ending_step();

}  // namespace quorvale
