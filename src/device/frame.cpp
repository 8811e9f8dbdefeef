#include "device/frame.hpp"

#include <array>
#include <cstdio>
#include <mutex>
#include <string>

#include "device/graphics_surface.hpp"
#include "device/host.hpp"
#include "device/machine.hpp"
#include "device/screen_memory.hpp"
#include "device/text_console.hpp"
#include "device/tone.hpp"

namespace quorvale {

namespace frame_detail {
std::atomic<bool> event_flag{false};
}  // namespace frame_detail

namespace {

enum class TrapState { off, on, held };

struct KeyTrap {
    TrapHandler handler = nullptr;
    TrapState state = TrapState::off;
    bool pending = false;
};

constexpr int trap_count = 31;

// The order in which pending traps are served: F1-F10, the cursor keys, F11, F12, then the
// keys a program defines.
constexpr std::array<int, trap_count> trap_service_order = {
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 30, 31,
    15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29};

// Trap states are changed by the thread that sees key strokes (pending marks) and by the
// program thread (at check points and in trap_key); the lock is taken only off the fast path.
struct FrameState {
    std::mutex mutex;
    std::array<KeyTrap, trap_count + 1> traps;  // index 0 unused
    std::atomic<bool> quit{false};
};

FrameState frame_state;

// F1 as the BIOS reports it alone and with Shift, Ctrl or Alt.
bool is_f1_stroke(KeyStroke stroke) {
    return stroke.character == 0 &&
           (stroke.scan == 0x3B || stroke.scan == 0x54 || stroke.scan == 0x5E || stroke.scan == 0x68);
}

// Called with the lock held.
void recompute_event_flag() {
    bool raised = frame_state.quit.load(std::memory_order_relaxed);
    for (int key = 1; key <= trap_count && !raised; ++key) {
        const KeyTrap& trap = frame_state.traps[key];
        raised = trap.pending && trap.state == TrapState::on;
    }
    frame_detail::event_flag.store(raised, std::memory_order_release);
}

}  // namespace

namespace frame_detail {

void reset_frame() {
    std::lock_guard lock(frame_state.mutex);
    frame_state.traps = {};
    frame_state.quit.store(false, std::memory_order_relaxed);
    frame_detail::pending_fault_code = 0;
    event_flag.store(false, std::memory_order_release);
}

void service_event() {
    TrapHandler handler = nullptr;
    int served_key = 0;
    {
        std::lock_guard lock(frame_state.mutex);
        if (frame_state.quit.load(std::memory_order_relaxed)) {
            throw ProgramEnd{ProgramEnd::Reason::quit_requested};
        }
        for (const int key : trap_service_order) {
            KeyTrap& trap = frame_state.traps[key];
            if (trap.pending && trap.state == TrapState::on) {
                trap.state = TrapState::held;
                trap.pending = false;
                handler = trap.handler;
                served_key = key;
                break;
            }
        }
        recompute_event_flag();
    }
    if (handler == nullptr) {
        return;
    }
    handler();
    std::lock_guard lock(frame_state.mutex);
    KeyTrap& trap = frame_state.traps[served_key];
    if (trap.state == TrapState::held) {
        trap.state = TrapState::on;
    }
    recompute_event_flag();
}

}  // namespace frame_detail

void trap_key(std::int16_t key_number, TrapHandler handler, std::source_location where) {
    if (key_number < 1 || key_number > trap_count) {
        run_time_error(error_illegal_function_call, where);
    }
    std::lock_guard lock(frame_state.mutex);
    KeyTrap& trap = frame_state.traps[key_number];
    trap.handler = handler;
    if (trap.state == TrapState::off) {
        trap.state = TrapState::on;
    }
    recompute_event_flag();
}

void keyboard_interrupt(KeyStroke stroke) {
    if (is_f1_stroke(stroke)) {
        std::lock_guard lock(frame_state.mutex);
        KeyTrap& trap = frame_state.traps[trap_key_f1];
        if (trap.state != TrapState::off) {
            trap.pending = true;
            recompute_event_flag();
            return;
        }
    }
    queue_key_stroke(stroke);
}

void request_quit() {
    frame_state.quit.store(true, std::memory_order_release);
    frame_detail::event_flag.store(true, std::memory_order_release);
    program_doorbell.ring();
}

bool quit_requested() { return frame_state.quit.load(std::memory_order_acquire); }

void throw_if_quit() {
    if (quit_requested()) {
        throw ProgramEnd{ProgramEnd::Reason::quit_requested};
    }
}

namespace {

// The display handed back: default palette, cursor hidden, the start-up text mode.
void hand_display_back() {
    load_default_palette();
    screen_memory.cursor_visible.store(false, std::memory_order_relaxed);
    restore_start_up_display_mode();
}

[[noreturn]] void report_run_time_error(const RunTimeError& error) {
    hand_display_back();
    wait_while_playing();
    set_colors(7, 0);
    line_end();
    const std::string report =
        "Error " + std::to_string(error.code) + " at pgm-ctr: " + std::to_string(error.location);
    print_text(report);
    std::fprintf(stderr, "%s\n", report.c_str());
    std::fflush(stderr);
    host().hold_final_report();
    end_program();
}

}  // namespace

void end_program() {
    wait_while_playing();
    stop_tone_player();
    hand_display_back();
    throw ProgramEnd{ProgramEnd::Reason::ended};
}

int run_frame(Host& frame_host, void (*program)()) {
    set_host(&frame_host);
    // Start-up: the arithmetic in its default state (round to nearest, 64-bit precision, no
    // fault pending), no trap set, the default palette, the tone player stopped. A quit
    // requested before the start is kept.
    {
        std::lock_guard lock(frame_state.mutex);
        frame_state.traps = {};
        frame_detail::pending_fault_code = 0;
        recompute_event_flag();
    }
    load_default_palette();
    reset_tone_service();
    try {
        try {
            program();
        } catch (const RunTimeError& error) {
            report_run_time_error(error);
        }
    } catch (const ProgramEnd& end) {
        if (end.reason == ProgramEnd::Reason::quit_requested) {
            silence_tone_player();
        }
    }
    return 0;
}

}  // namespace quorvale
