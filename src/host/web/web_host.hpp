#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "device/host_contract.hpp"
#include "device/screen_memory.hpp"
#include "host/common/display_layout.hpp"
#include "host/common/driven_tone_player.hpp"
#include "host/common/flash_limiter.hpp"
#include "host/common/key_translation.hpp"
#include "host/common/screen_compositor.hpp"
#include "host/common/square_wave_synth.hpp"
#include "host/web/web_wait.hpp"

namespace quorvale {

// What the page's canvas is given (web_picture.cpp).
struct WebPicture {
    ScreenCompositor compositor{ScreenCompositor::PixelOrder::rgba_bytes};
    // The screen memory and the clock as the last compose saw them, for the page's tests.
    std::vector<std::uint8_t> composed_screen;
    std::uint64_t composed_elapsed_ms = 0;
    FlashLimiter flash_limiter;
    bool contents_lost = false;
    // The changed areas not yet drawn, and the last ones handed to the page.
    std::vector<DisplayRectangle> pending;
    std::vector<std::int32_t> handed_out;
};

// The speaker's samples for the page's audio output (web_speaker.cpp): the machine's player
// as the output and the silent timer drive it, counted once.
struct WebSpeaker {
    explicit WebSpeaker(Machine& machine) : player(machine) {}

    MachineTonePlayer player;
    std::optional<SquareWaveSynth> synth;
    std::vector<float> block;
};

// The text screen's characters as the page's screen-reader text last looked at them
// (web_screen_text.cpp).
struct WebScreenText {
    std::array<std::uint8_t, text_columns * text_rows> codes{};
    bool graphics = false;
    std::uint32_t changes = 0;
    bool looked = false;
};

// The browser host, with the page's machine.
//
// What it implements:
// - picture: the screen memory composed at the canvas's size by host/common's
//   ScreenCompositor into canvas bytes, with the changed rectangles (web_picture.cpp), and
//   calm flashing when the system asks for reduced motion;
// - keys: the page's key events and touch keys through host/common's KeyTranslator into
//   Machine::deliver_key (web_keys.cpp); the browser's own keys are left alone;
// - sound: the square-wave synthesiser rendered in blocks for the page's AudioWorklet, or
//   the page's silent timer, drives the tone player (web_speaker.cpp);
// - idle waiting: the program runs on the page's thread and each of its waits gives way to
//   the browser (web_wait.hpp); the silent orbit, which never waits, gives way at its key
//   polls every few milliseconds (and, while the page is hidden, waits there until it is
//   shown); a text screen's idle key poll waits for the page's next drawn frame;
// - full screen (the page's), and the screen reader's text (web_screen_text.cpp). No
//   capture: the browser has its own.
// The clock is the page's monotonic clock.
class WebHost final : public Host {
public:
    WebHost();
    WebHost(const WebHost&) = delete;
    WebHost& operator=(const WebHost&) = delete;

    std::uint64_t now_units() override;
    std::uint32_t start_time_of_day_ticks() override;
    void wait_for_time(std::uint64_t deadline_units) override;
    void wait_for_key() override;
    bool has_graphics_display() override;
    void hold_final_report() override;
    void key_poll(bool idle) override;

    // A key from the page: to the machine, and a program waiting for one goes on at once.
    void deliver_key(KeyStroke stroke, StrokeOrigin origin);
    // Milliseconds since the host started (the blink phase of the picture).
    double elapsed_ms() const;
    // Key polls since the page opened: the silent orbit polls once a pass (measurements).
    std::uint64_t key_polls() const { return key_polls_; }

    // The page's machine, bound for the life of the page, and what each part of the page
    // keeps.
    Machine machine;
    KeyTranslator translator;
    WebPicture picture;
    WebSpeaker speaker{machine};
    WebScreenText screen_text;
    // Written by the page (web_start_program) and read by the start and restart waits.
    bool start_asked = false;

private:
    void give_way(double milliseconds, WaitKind kind = WaitKind::time);

    double start_ms_;
    std::uint32_t start_ticks_;
    double last_give_way_ms_;
    std::uint64_t key_polls_ = 0;
    bool waited_since_turn_ = true;
};

// The one host of the page.
WebHost& web_host();

// Runs `program` in the runtime on the browser host, again each time the page asks for a
// start: first a still start page that asks for a click or a key (browsers let sound start
// only after one), then the program, then the end page, from which it can start again.
// Never returns.
[[noreturn]] void run_web_program(void (*program)());

}  // namespace quorvale
