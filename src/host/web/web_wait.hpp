#pragma once

namespace quorvale {

// What a wait of the program is waiting for, which tells the page what may end it early.
enum class WaitKind {
    // The clock or the tone player (the sound moving on), a key, a start: any news.
    time = 0,
    // A key (or F1) only.
    key = 1,
    // The next frame the page draws, or a key: a text screen's pass is done.
    frame = 2,
    // Nothing: the program computes without waiting (the silent orbit) and only lets the
    // browser have its turn. While the page is hidden such a turn lasts until it is shown
    // again, because nobody could see what the computing draws.
    turn = 3,
    // The visitor's start (the start page, the end page).
    start = 4,
};

// The program runs on the page's own thread, so every wait gives control back to the
// browser: the program's stack is saved (Asyncify), the page's events, frames and sound
// run, and the program resumes where it stopped. It resumes after `milliseconds`, or
// sooner when the page wakes it for what the wait is waiting for; 0 gives way for the
// browser's pending work only.
void give_way_to_browser(double milliseconds, WaitKind kind = WaitKind::time);

// Milliseconds on the page's monotonic clock (performance.now()).
double page_clock_ms();

}  // namespace quorvale
