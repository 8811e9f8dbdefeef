#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "device/screen_memory.hpp"

// The whole contract between the machine and the host it runs on, in two halves: what the
// machine asks of a host (class Host), and what a host may do with the machine, and from
// which thread (class Machine), with the few types the two use. The services' state is the
// machine's own (device/machine_state.hpp, which only src/device includes); a host reaches
// the machine through this header alone. Each host's header lists what it implements.

namespace quorvale {

// One key stroke as the PC keyboard BIOS reports it: the character code (0 for a key
// without one) and the BIOS scan code.
struct KeyStroke {
    std::uint8_t character;
    std::uint8_t scan;
    friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

// Whether a stroke was pressed, or made by the keyboard's own repeat of a key held down.
enum class StrokeOrigin : std::uint8_t { pressed, repeated };

// The tone player: stopped (not started, or stopped at the end), playing a tone or a
// queue, or idle (started, nothing left to play, not yet stopped).
enum class PlayerState : std::uint8_t { stopped, playing, idle };

// Wakes the program thread when something it may be waiting for has happened: a key was
// queued, the tone player moved on, a quit was requested. Ringing never blocks or locks,
// so the audio callback (and a signal handler) may ring it.
class Doorbell {
public:
    std::uint32_t value() const { return rings_.load(std::memory_order_acquire); }
    void ring();
    // Returns once the bell has rung since `seen` was read, or after `timeout`.
    void wait(std::uint32_t seen, std::chrono::nanoseconds timeout);

private:
    std::atomic<std::uint32_t> rings_{0};
};

// ---------------------------------------------------------------------------------------
// What the machine asks of its host. The SDL host (a window, an audio device or a silent
// timer, the steady clock), the browser host (the page's thread, clock and Web Audio) and
// the headless host of the tests (no window, a virtual clock that moves only while the
// program waits for time) implement it. Every call comes from the program thread. The
// clock (now_units, wait_for_time) is the host's own; every other call has a default that
// suits a host with a display, started at midnight, whose keys are queued by a thread of
// its own or before the run.
class Host {
public:
    virtual ~Host() = default;

    // Tone units since the host started, monotonic. One unit is 2,048 / 1,193,182 s.
    virtual std::uint64_t now_units() = 0;

    // Clock ticks since local midnight at the moment the host started. By default 0: a
    // host without a time of day starts at midnight.
    virtual std::uint32_t start_time_of_day_ticks() { return 0; }

    // Blocks the program thread until the clock reaches `deadline_units` or something a
    // wait may be waiting for happens (the tone player moves on, a key arrives, a quit is
    // requested). May return early: callers re-check their condition and call again.
    virtual void wait_for_time(std::uint64_t deadline_units) = 0;

    // Blocks until a key is waiting or a quit is requested. May return early. No time
    // needs to pass for this on a virtual clock. By default it waits on the doorbell, in
    // bounded steps, for a key that another thread delivers; with a key waiting already it
    // returns at once.
    virtual void wait_for_key();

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
    // Hosts on a virtual clock, and threads of their own without pictures, do nothing,
    // which is the default.
    virtual void key_poll(bool idle) { static_cast<void>(idle); }

    // Whether a 640 x 480, 16-colour picture can be shown. By default it can.
    virtual bool has_graphics_display() { return true; }

    // After a run-time error report: keeps it on screen until a key is pressed (F1
    // included, which the key queue never sees; see Machine::key_presses) or a quit is
    // requested. By default it returns at once, as a host without a screen to keep does.
    virtual void hold_final_report() {}
};

// ---------------------------------------------------------------------------------------
// The machine a host runs the program on: the screen memory, the key queue and its traps,
// the tone queue and player, the event flag and the pending fault, the doorbell, the host,
// and the little state each service keeps. Its state is the machine's own; a host sees
// only what follows. One process may hold several (the tests do); the program's
// statements work on the one bound to them (bind_machine, and Machine::run binds its
// machine).
struct MachineState;

class Machine {
public:
    // A machine in its start-up state.
    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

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
    // the trap pending. A repeated stroke joins only an empty queue, and a stroke beyond
    // the queue's 15 is dropped.
    void deliver_key(KeyStroke stroke, StrokeOrigin origin = StrokeOrigin::pressed);
    // Any thread: key presses delivered so far; a hold of the final report waits for it to
    // change.
    std::uint64_t key_presses() const;
    // Any thread: whether a stroke waits in the key queue.
    bool key_waiting() const;

    // Before run: a seed that fixes the passes' colours (the desktop's --seed N), or none
    // for the program's own seeding by the time of day alone. It stays across runs.
    void fix_pass_seed(std::optional<std::uint64_t> seed);
    std::optional<std::uint64_t> fixed_pass_seed() const;

    // Any thread, and signal handlers: asks the program to end at once, wherever it is
    // (window closed, SIGINT, SIGTERM): sound stops, nothing more is drawn, exit status 0.
    // It only touches lock-free atomics and wakes the program thread. A C callback with no
    // pointer of its own asks the bound machine (bound_machine, async-signal-safe).
    void request_quit();
    bool quit_requested() const;
    // True when the next check point has something to do: a trap is pending or a quit has
    // been requested. For hosts that park the program and must let it go on such an event.
    bool event_pending() const;

    // The one thread that drives the tone player (an audio callback, a silent timer, a
    // virtual clock): one tone unit of the player. Lock-free, never blocks.
    void run_tone_unit();
    // Any thread: what the speaker sounds now (0 while silent or off), how many tones the
    // player has started since start-up, and its state.
    std::uint16_t speaker_frequency_hz() const;
    std::uint64_t tones_started() const;
    PlayerState tone_player_state() const;

    // Any thread: the screen memory, read with relaxed loads, as the display reads video
    // memory.
    const ScreenMemory& screen() const;
    // Any thread: the bell that wakes the program thread; hosts wait on it in their waits.
    Doorbell& doorbell();

    // For tools and tests that call the services outside run: the host they wait on.
    void use_host(Host* waiting_host);

private:
    friend struct MachineState;
    std::unique_ptr<MachineState> state_;
};

// The current-machine binding: the machine the program's statements work on. Hosts, tools
// and tests bind their machine before they start the threads that reach it so (the program
// thread, an audio callback, a signal handler); Machine::run binds its machine when nothing
// is bound yet. It changes only while no other thread uses it. A machine that ends unbinds
// itself. bound_machine is async-signal-safe: a signal handler asks for a quit with
// `if (Machine* const bound = bound_machine()) bound->request_quit();`.
void bind_machine(Machine* machine);
Machine* bound_machine();

// The bound machine; one must be bound.
Machine& machine();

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
