#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <random>

#include "device/graphics_surface.hpp"
#include "device/key_traps.hpp"
#include "device/keyboard.hpp"
#include "device/machine_core.hpp"
#include "device/screen_memory.hpp"
#include "device/text_console.hpp"
#include "device/tone.hpp"

// The contract between the machine and the host it runs on, in two halves: what the machine
// asks of a host (class Host), and what a host may do with the machine, and from which
// thread (class Machine's first part). Each host's header lists what it implements.

namespace quorvale {

// ---------------------------------------------------------------------------------------
// What the machine asks of its host. The SDL host (a window, an audio device or a silent
// timer, the steady clock), the browser host (the page's thread, clock and Web Audio) and
// the headless host of the tests (no window, a virtual clock that moves only while the
// program waits for time) implement it. Every call comes from the program thread.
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

    // Called by every poll of the keyboard (poll_key), before it looks at the key queue.
    // The program polls in loops that never wait: the title's flicker and the menus, with
    // a text screen shown, and the orbit once per pass of drawing, which in its silent form
    // computes without a pause.
    // `idle` is true when no key is waiting and a text screen is shown: nothing the program
    // does until the next presented picture can be seen. A host that presents pictures
    // blocks then until it has presented the next one, a key is waiting or a quit is
    // requested, so the loop runs once per picture instead of spinning, and every picture
    // shows the screen as one whole pass left it. A host whose program shares its thread
    // with an event loop (the browser's) gives control back to it here now and then.
    // Hosts on a virtual clock, and threads of their own without pictures, do nothing.
    virtual void key_poll(bool idle) { static_cast<void>(idle); }

    // Whether a 640 x 480, 16-colour picture can be shown.
    virtual bool has_graphics_display() = 0;

    // After a run-time error report: keeps it on screen until a key is pressed (F1
    // included, which the key queue never sees; see Machine::key_presses) or a quit is
    // requested. The headless host returns at once.
    virtual void hold_final_report() = 0;
};

// ---------------------------------------------------------------------------------------
// The machine: the screen memory, the key queue and its traps, the tone queue and player,
// the event flag and the pending fault, the doorbell, the host, and the little state each
// service keeps. One process may hold several (the tests do); the program's statements
// work on the one bound to them (bind_machine, and Machine::run binds its machine).
class Machine : public MachineCore {
public:
    // A machine in its start-up state.
    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // --- What a host may do with the machine ------------------------------------------

    // Program thread. Runs `program` inside the runtime on `host`: binds this
    // machine, puts it in its start-up state (a machine that has run before is reset whole;
    // a new one keeps the keys typed and the quit asked for before it started, as a PC
    // keeps its type-ahead), runs start-up, the traps and the fault handling, the run-time
    // error report and the orderly end. Returns the process exit status (0 whenever the
    // program ended in order or with a run-time error). A program that returns is ended as
    // by end_program.
    int run(Host& host, void (*program)());

    // Any thread that sees key strokes. The keystroke source: a key press of the host comes
    // in here, is counted (key_presses), and goes to the key queue, unless its trap is on
    // or held: F1 (scan code 3Bh, or its Shift/Ctrl/Alt codes 54h, 5Eh, 68h, with no
    // character code) and likewise F2-F12 and the cursor keys are then taken out and mark
    // the trap pending. A repeated stroke joins only an empty queue (KeyQueue::push).
    void deliver_key(KeyStroke stroke, StrokeOrigin origin = StrokeOrigin::pressed);
    // Key presses delivered so far; a hold of the final report waits for it to change.
    std::uint64_t key_presses() const { return key_presses_.load(std::memory_order_acquire); }

    // Before run: a seed that fixes the passes' colours (the desktop's --seed N), or none
    // for the program's own seeding by the time of day alone. It stays across runs.
    void fix_pass_seed(std::optional<std::uint64_t> seed) { fixed_pass_seed_ = seed; }
    std::optional<std::uint64_t> fixed_pass_seed() const { return fixed_pass_seed_; }

    // Any thread, and signal handlers: asks the program to end at once, wherever it is
    // (window closed, SIGINT, SIGTERM): sound stops, nothing more is drawn, exit status 0.
    // It only touches lock-free atomics and wakes the program thread.
    void request_quit();
    bool quit_requested() const { return (event_flag.load(std::memory_order_acquire) & MachineCore::event_quit) != 0; }
    // True when the next check point has something to do: a trap is pending or a quit has
    // been requested. For hosts that park the program and must let it go on such an event.
    bool event_pending() const { return event_flag.load(std::memory_order_acquire) != 0; }

    // The one thread that drives the tone player (an audio callback, a silent timer, a
    // virtual clock): one tone unit of the player. Lock-free, never blocks.
    void run_tone_unit() { tones.run_unit(); }
    // Any thread: what the speaker sounds now (0 while silent), and the player's progress.
    std::uint16_t speaker_frequency_hz() const { return tones.frequency_hz(); }
    std::uint64_t tones_started() const { return tones.tones_started(); }
    PlayerState tone_player_state() const { return tones.state(); }

    // Any thread: the screen memory, read with relaxed loads (`screen`), and the doorbell
    // that wakes the program thread (`doorbell`), are the MachineCore's members.

    // For tools and tests that call the services outside run: the host they wait on.
    void use_host(Host* waiting_host) { host.store(waiting_host, std::memory_order_release); }

    // --- The services' own state (program thread, through the binding) ----------------
    TextConsole console;
    GraphicsSurface graphics;
    KeyQueue keys;
    KeyTraps traps;
    ToneService tones;
    // The program's random generator (RANDOMIZE seeds it, RND draws from it).
    std::mt19937_64 random_generator;
    // The lowest address of the program thread's stack, for the check before a trap
    // handler runs; 0 while unknown.
    std::uintptr_t program_stack_low = 0;

private:
    void reset(bool whole);

    std::atomic<std::uint64_t> key_presses_{0};
    bool has_run_ = false;
    std::optional<std::uint64_t> fixed_pass_seed_;
};

// The current-machine binding: the machine the program's statements work on. Hosts, tools
// and tests bind their machine before they start the threads that reach it so (the program
// thread, an audio callback, a signal handler); Machine::run binds its machine when nothing
// is bound yet. It changes only while no other thread uses it. A machine that ends unbinds
// itself.
void bind_machine(Machine* machine);
Machine* bound_machine();

// Asks the bound machine, if there is one, to quit (Machine::request_quit). For C callbacks
// that have no other way to it: signal handlers, Xlib's error handlers. Async-signal-safe.
void request_quit();

// The bound machine.
[[gnu::always_inline]] inline Machine& machine() {
    return static_cast<Machine&>(machine_core());
}

// Binds a machine for a scope and binds the one before again at its end; a machine bound
// already is left as it is (no other thread sees a change).
class MachineBinding {
public:
    explicit MachineBinding(Machine& machine) : previous_(bound_machine()) {
        if (previous_ != &machine) {
            bind_machine(&machine);
        }
    }
    ~MachineBinding() {
        if (bound_machine() != previous_) {
            bind_machine(previous_);
        }
    }
    MachineBinding(const MachineBinding&) = delete;
    MachineBinding& operator=(const MachineBinding&) = delete;

private:
    Machine* previous_;
};

}  // namespace quorvale
