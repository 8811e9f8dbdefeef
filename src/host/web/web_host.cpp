#include "host/web/web_host.hpp"

#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <string_view>

#include "device/host_contract.hpp"
#include "device/machine_core.hpp"
#include "device/screen_memory.hpp"
#include "host/common/host_clock.hpp"
#include "host/web/web_wait.hpp"
#include "platform/standard_error.hpp"

namespace quorvale {

namespace {

// The longest a wait sleeps before it looks again; everything it waits for wakes it.
constexpr double longest_wait_ms = 250;
// The silent orbit computes for at most this long before the browser gets a turn: less
// than a display frame, so the picture, F1 and Esc are served every frame.
constexpr double longest_run_ms = 8;
// A text screen's empty key poll (the title's flicker, a menu) sleeps until the page has
// drawn what the pass changed, or a key: nothing the program would draw meanwhile could be
// seen. A pass that changed nothing (a menu waiting for its key) is not let go by a frame,
// and looks again after this long at the latest.
constexpr double longest_frame_wait_ms = longest_wait_ms;

// The page's side of the lifecycle (quorvale_lifecycle.js).
EM_JS(void, quorvale_page_program_started, (), { quorvalePage.programStarted(); });
// A key, or a start, has come: a program waiting for one goes on at once (quorvale_wait.js).
EM_JS(void, quorvale_page_key_arrived, (), { quorvalePage.wakeForKey(); });
EM_JS(void, quorvale_page_start_asked, (), { quorvalePage.wakeForStart(); });
EM_JS(void, quorvale_page_program_ended, (), { quorvalePage.programEnded(); });

constexpr std::string_view start_message = "Click, tap, Enter or Space to start";
// The title's frame flashes in random colours: said before it begins.
constexpr std::string_view flashing_warning = "The title screen flashes in changing colours.";
constexpr std::uint8_t start_message_attribute = 0x07;  // light grey on black
constexpr std::uint8_t title_attribute = 0x0F;          // white on black

void write_centred(int row, std::string_view text, std::uint8_t attribute) {
    const int column = (text_columns - static_cast<int>(text.size())) / 2 + 1;
    for (std::size_t index = 0; index < text.size(); ++index) {
        screen_memory().store_cell(row, column + static_cast<int>(index), static_cast<std::uint8_t>(text[index]),
                                   attribute);
    }
}

// The still start page before the first start: a text screen with the program's name and
// what to do, drawn by the same renderer as everything else on the new machine.
void show_start_page() {
    write_centred(12, "quorvale", title_attribute);
    write_centred(14, start_message, start_message_attribute);
    write_centred(17, flashing_warning, start_message_attribute);
}

void wait_for_start() {
    WebHost& host = web_host();
    host.start_asked = false;
    while (!host.start_asked) {
        give_way_to_browser(longest_wait_ms, WaitKind::start);
    }
}

}  // namespace

WebHost::WebHost()
    : start_ms_(page_clock_ms()),
      start_ticks_(local_ticks_since_midnight(std::chrono::system_clock::now())),
      last_give_way_ms_(start_ms_) {
    machine.use_host(this);
    bind_machine(&machine);
}

std::uint64_t WebHost::now_units() {
    const double elapsed = std::max(0.0, page_clock_ms() - start_ms_);
    return tone_units_in(std::chrono::nanoseconds(static_cast<std::int64_t>(elapsed * 1e6)));
}

std::uint32_t WebHost::start_time_of_day_ticks() {
    return start_ticks_;
}

void WebHost::wait_for_time(std::uint64_t deadline_units) {
    if (machine.quit_requested()) {
        return;
    }
    const std::uint64_t now = now_units();
    if (now >= deadline_units) {
        // The deadline has passed: the browser still gets its turn when the program has
        // kept it waiting too long.
        if (page_clock_ms() - last_give_way_ms_ >= longest_run_ms) {
            give_way(0);
        }
        return;
    }
    const auto remaining = time_for_tone_units(deadline_units - now, std::chrono::milliseconds(250));
    give_way(std::chrono::duration<double, std::milli>(remaining).count());
}

void WebHost::wait_for_key() {
    if (machine.key_waiting() || machine.quit_requested()) {
        return;
    }
    give_way(longest_wait_ms, WaitKind::key);
}

bool WebHost::has_graphics_display() {
    return true;
}

// The report stays on the canvas until a key is pressed after it appeared (F1 included,
// which the key queue never sees).
void WebHost::hold_final_report() {
    const std::uint64_t presses_before = machine.key_presses();
    while (!machine.quit_requested() && machine.key_presses() == presses_before) {
        give_way(longest_wait_ms, WaitKind::key);
    }
}

// An idle poll waits for the page's next drawn frame. Otherwise a program that has not
// waited since its last turn is computing flat out (the silent orbit); one that waits
// between its polls (the singing orbit, for its tones) is not.
void WebHost::key_poll(bool idle) {
    ++key_polls_;
    if (idle) {
        give_way(longest_frame_wait_ms, WaitKind::frame);
    } else if (page_clock_ms() - last_give_way_ms_ >= longest_run_ms) {
        const WaitKind kind = waited_since_turn_ ? WaitKind::time : WaitKind::turn;
        give_way(0, kind);
        waited_since_turn_ = false;
    }
}

void WebHost::deliver_key(KeyStroke stroke, StrokeOrigin origin) {
    machine.deliver_key(stroke, origin);
    quorvale_page_key_arrived();
}

double WebHost::elapsed_ms() const {
    return page_clock_ms() - start_ms_;
}

void WebHost::give_way(double milliseconds, WaitKind kind) {
    if (kind != WaitKind::turn) {
        waited_since_turn_ = true;
    }
    give_way_to_browser(milliseconds, kind);
    last_give_way_ms_ = page_clock_ms();
}

// The page's one host, with its machine: the functions the page's script calls (keys, touch,
// sound, the picture) have no pointer of their own to reach it with.
WebHost& web_host() {
    static WebHost host;
    return host;
}

void run_web_program(void (*program)()) {
    WebHost& host = web_host();
    show_start_page();
    wait_for_start();
    for (;;) {
        quorvale_page_program_started();
        try {
            host.machine.run(host, program);
        } catch (const std::exception& failure) {
            write_standard_error_line(std::string("quorvale: internal failure: ") + failure.what());
        }
        quorvale_page_program_ended();
        wait_for_start();
    }
}

}  // namespace quorvale

// Called by the page for the start gesture and for a restart from the end page.
extern "C" EMSCRIPTEN_KEEPALIVE void web_start_program() {
    quorvale::web_host().start_asked = true;
    quorvale::quorvale_page_start_asked();
}

extern "C" EMSCRIPTEN_KEEPALIVE double web_key_polls() {
    return static_cast<double>(quorvale::web_host().key_polls());
}
