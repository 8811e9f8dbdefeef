#pragma once

#include <cstdint>

namespace quorvale {

// What the device services need from the machine they run on. The SDL host (a window, an
// audio device or a silent timer, the steady clock) and the headless host of the tests (no
// window, a virtual clock that moves only while the program waits for time) implement it.
// Keys come in the other way, through keyboard_interrupt; the screen is shared memory.
class Host {
public:
    virtual ~Host() = default;

    // Tone units since the host started, monotonic. One unit is 2,048 / 1,193,182 s.
    virtual std::uint64_t now_units() = 0;

    // Clock ticks since local midnight at the moment the host started.
    virtual std::uint32_t start_time_of_day_ticks() = 0;

    // Blocks the program thread until the clock reaches `deadline_units` or something a
    // wait may be waiting for happens (the tone player moves on, a key arrives, a quit is
    // requested). May return early: callers re-check their condition and call again.
    virtual void wait_for_time(std::uint64_t deadline_units) = 0;

    // Blocks until a key is waiting or a quit is requested. May return early. No time
    // needs to pass for this on a virtual clock.
    virtual void wait_for_key() = 0;

    // A poll of the keyboard found no key while the program waits in a text screen (the
    // title's flicker loop, a menu): nothing it does until the next presented frame can be
    // seen. A host that presents frames blocks here until it has presented the next one,
    // a key is waiting or a quit is requested, so the loop runs once per frame instead of
    // spinning, and every frame shows the screen as one whole pass left it. Hosts without
    // frames (the tests' virtual clock) return at once.
    virtual void wait_for_next_frame() {}

    // Whether a 640 x 480, 16-colour picture can be shown.
    virtual bool has_graphics_display() = 0;

    // After a run-time error report: keeps it on screen until a key is pressed or the
    // window is closed. The headless host returns at once.
    virtual void hold_final_report() = 0;

    // Called by every poll_key. The program polls in loops that never wait (the title's
    // flicker, the menus) and once per pass of the silent orbit, which computes without a
    // pause; a host whose program shares its thread with an event loop (the browser's)
    // gives control back to it here now and then. Threads of their own need nothing.
    virtual void key_polled() {}
};

}  // namespace quorvale
