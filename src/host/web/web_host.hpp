#pragma once

#include <cstdint>

#include "device/machine.hpp"
#include "host/web/web_wait.hpp"

namespace quorvale {

// The browser host. The program runs on the page's thread; each of its waits gives way to
// the browser (web_wait.hpp), and the silent orbit, which never waits, gives way at its
// key polls every few milliseconds (and, while the page is hidden, waits there until it is
// shown). The clock is the page's monotonic clock; the tone
// player is driven by the Web Audio output or, without one, by the page's silent timer
// (web_speaker.cpp); keys come from the page's key events (web_keys.cpp).
class WebHost final : public Host {
public:
    WebHost();

    std::uint64_t now_units() override;
    std::uint32_t start_time_of_day_ticks() override;
    void wait_for_time(std::uint64_t deadline_units) override;
    void wait_for_key() override;
    bool has_graphics_display() override;
    void hold_final_report() override;
    void key_polled() override;
    void wait_for_next_frame() override;

    // A key press is about to become a stroke (counted for the hold of the final report).
    void note_key_press();
    // Milliseconds since the host started (the blink phase of the picture).
    double elapsed_ms() const;
    // Key polls since the page opened: the silent orbit polls once a pass (measurements).
    std::uint64_t key_polls() const { return key_polls_; }

private:
    void give_way(double milliseconds, WaitKind kind = WaitKind::time);

    double start_ms_;
    std::uint32_t start_ticks_;
    std::uint64_t key_presses_ = 0;
    double last_give_way_ms_;
    std::uint64_t key_polls_ = 0;
    bool waited_since_turn_ = true;
};

// The one host of the page.
WebHost& web_host();

// Runs `program` in the frame on the browser host, again each time the page asks for a
// start: first a still frame that asks for a click or a key (browsers let sound start only
// after one), then the program, then the end page, from which it can start again. Never
// returns.
[[noreturn]] void run_web_program(void (*program)());

}  // namespace quorvale
