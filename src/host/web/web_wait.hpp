#pragma once

namespace quorvale {

// The program runs on the page's own thread, so every wait gives control back to the
// browser: the program's stack is saved (Asyncify), the page's events, frames and sound
// run, and the program resumes where it stopped. It resumes after `milliseconds`, or
// sooner when the page wakes it (a key, the sound moving on, a start or restart); 0 gives
// way for the browser's pending work only.
void give_way_to_browser(double milliseconds);

// Milliseconds on the page's monotonic clock (performance.now()).
double page_clock_ms();

}  // namespace quorvale
