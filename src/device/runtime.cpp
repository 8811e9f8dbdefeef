#include "device/runtime.hpp"

#include <array>
#include <cfenv>
#include <limits>
#include <mutex>
#include <new>
#include <string>

#include "device/graphics_surface.hpp"
#include "device/machine_state.hpp"
#include "device/screen_memory.hpp"
#include "device/text_console.hpp"
#include "device/tone.hpp"
#include "platform/stack_bounds.hpp"
#include "platform/standard_error.hpp"

namespace quorvale {

namespace {

// The order in which pending traps are served: F1-F10, the cursor keys, F11, F12, then the
// keys a program defines.
constexpr std::array<int, trap_key_count> trap_service_order = {
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 30, 31, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29};

// The trap key number of each BIOS scan code of a key without a character code, 0 for
// none. A function key traps alone and with Shift, Ctrl or Alt, which the BIOS reports as
// separate scan codes; the cursor keys trap by their own codes. The keys 15-29 that a
// program may define have no scan code of their own here.
constexpr std::array<std::uint8_t, 256> make_trap_key_of_scan() {
    std::array<std::uint8_t, 256> table{};
    constexpr std::array<std::uint8_t, 4> f1_to_f10_bases = {0x3B, 0x54, 0x5E, 0x68};
    for (const std::uint8_t base : f1_to_f10_bases) {
        for (int key = 1; key <= 10; ++key) {
            table[base + key - 1] = static_cast<std::uint8_t>(key);
        }
    }
    table[0x48] = 11;  // up
    table[0x4B] = 12;  // left
    table[0x4D] = 13;  // right
    table[0x50] = 14;  // down
    constexpr std::array<std::uint8_t, 4> f11_codes = {0x85, 0x87, 0x89, 0x8B};
    constexpr std::array<std::uint8_t, 4> f12_codes = {0x86, 0x88, 0x8A, 0x8C};
    for (const std::uint8_t code : f11_codes) {
        table[code] = 30;
    }
    for (const std::uint8_t code : f12_codes) {
        table[code] = 31;
    }
    return table;
}
constexpr std::array<std::uint8_t, 256> trap_key_of_scan = make_trap_key_of_scan();
static_assert(trap_key_of_scan[0x3B] == trap_key_f1 && trap_key_of_scan[0x54] == trap_key_f1 &&
              trap_key_of_scan[0x5E] == trap_key_f1 && trap_key_of_scan[0x68] == trap_key_f1);

// Every trap off, nothing pending: the start-up state, and the key handling given back at
// the end, after which every key stroke goes to the key queue again.
void release_traps(MachineState& machine) {
    std::lock_guard lock(machine.traps.mutex);
    machine.traps.traps = {};
    runtime_detail::recompute_event_flag(machine);
}

}  // namespace

namespace runtime_detail {

int trap_key_of(KeyStroke stroke) {
    return stroke.character == 0 ? trap_key_of_scan[stroke.scan] : 0;
}

// Only the trap bit is touched: a quit request stays raised.
void recompute_event_flag(MachineState& machine) {
    bool raised = false;
    for (int key = 1; key <= trap_key_count && !raised; ++key) {
        const KeyTrap& trap = machine.traps.traps[key];
        raised = trap.pending && trap.state == TrapState::on;
    }
    if (raised) {
        machine.event_flag.fetch_or(MachineCore::event_trap, std::memory_order_release);
    } else {
        machine.event_flag.fetch_and(~MachineCore::event_trap, std::memory_order_release);
    }
}

std::size_t stack_room_bytes() {
    const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const std::uintptr_t program_stack_low = machine_state().program_stack_low;
    if (program_stack_low == 0 || frame < program_stack_low) {
        return std::numeric_limits<std::size_t>::max();
    }
    return frame - program_stack_low;
}

void raise_value_fault(SourceLocation where) {
    record_fault(error_overflow);
    run_time_error(pending_fault(), where);
}

void service_event(SourceLocation where) {
    throw_if_quit();
    MachineState& current = machine_state();
    TrapHandler handler = nullptr;
    int served_key = 0;
    {
        std::lock_guard lock(current.traps.mutex);
        for (const int key : trap_service_order) {
            KeyTrap& trap = current.traps.traps[key];
            if (trap.pending && trap.state == TrapState::on) {
                trap.state = TrapState::held;
                trap.pending = false;
                handler = trap.handler;
                served_key = key;
                break;
            }
        }
        recompute_event_flag(current);
    }
    if (served_key == 0) {
        return;
    }
    if (handler != nullptr) {
        if (stack_room_bytes() < handler_stack_reserve_bytes) {
            run_time_error(error_stack_exhausted, where);
        }
        handler();
    }
    // The handler returned: the trap is on again, and a press recorded while it was held
    // raises the event flag once more, so the handler runs again at the next check point.
    std::lock_guard lock(current.traps.mutex);
    KeyTrap& trap = current.traps.traps[served_key];
    if (trap.state == TrapState::held) {
        trap.state = TrapState::on;
    }
    recompute_event_flag(current);
}

}  // namespace runtime_detail

void trap_key(std::int16_t key_number, TrapHandler handler, SourceLocation where) {
    if (key_number < 1 || key_number > trap_key_count) {
        run_time_error(error_illegal_function_call, where);
    }
    MachineState& current = machine_state();
    std::lock_guard lock(current.traps.mutex);
    KeyTrap& trap = current.traps.traps[key_number];
    trap.handler = handler;
    if (trap.state == TrapState::off) {
        trap.state = TrapState::on;
    }
    runtime_detail::recompute_event_flag(current);
}

namespace {

// The display handed back: default palette, cursor hidden, and the start-up text mode set
// again when another mode is active (which clears the screen).
void hand_display_back() {
    screen_memory().load_default_palette();
    screen_memory().cursor_visible.store(false, std::memory_order_relaxed);
    restore_start_up_display_mode();
}

[[noreturn]] void report_run_time_error(const RunTimeError& error) {
    hand_display_back();
    // Tones queued before the error are heard in full before the report appears.
    wait_while_playing();
    set_colors(7, 0);
    line_end();
    const std::string report = run_time_error_report(error);
    print_text(report);
    write_standard_error_line(report);
    // The program runs no further check point: keys go to the host again, so that any key,
    // F1 too, can end the hold of the report.
    release_traps(machine_state());
    host().hold_final_report();
    end_program();
}

void start_up() {
    MachineState& current = machine_state();
    {
        std::lock_guard lock(current.traps.mutex);
        current.traps.traps = {};
        current.pending_fault_code = 0;
        runtime_detail::recompute_event_flag(current);  // a quit requested before the start is kept
    }
    // Round to nearest, 64-bit precision, every exception masked: faults are found by
    // testing the values produced.
    std::fesetenv(FE_DFL_ENV);
    current.program_stack_low = current_thread_stack_low();
    current.screen.load_default_palette();
    screen_memory().cursor_visible.store(false, std::memory_order_relaxed);
    reset_tone_service();
}

}  // namespace

void end_program() {
    wait_while_playing();
    stop_tone_player();
    hand_display_back();
    release_traps(machine_state());
    throw ProgramEnd{ProgramEnd::Reason::ended};
}

int run_in_runtime(void (*program)()) {
    start_up();
    try {
        try {
            throw_if_quit();
            program();
            end_program();
        } catch (const RunTimeError& error) {
            report_run_time_error(error);
        } catch (const std::bad_alloc&) {
            // Memory that the program needed could not be had: out of memory.
            report_run_time_error(RunTimeError{error_out_of_memory, SourceLocation::current().line()});
        }
    } catch (const ProgramEnd& end) {
        if (end.reason == ProgramEnd::Reason::quit_requested) {
            silence_tone_player();
        }
    } catch (const RunTimeError&) {
        // Nothing in the report can fail; should it all the same, the program has stopped
        // and the report is all there is to say.
        silence_tone_player();
    }
    release_traps(machine_state());
    return 0;
}

}  // namespace quorvale
