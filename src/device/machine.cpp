#include <mutex>

#include "device/host_contract.hpp"
#include "device/machine_state.hpp"
#include "device/program_random.hpp"
#include "device/runtime.hpp"
#include "platform/word_wait.hpp"

namespace quorvale {

namespace machine_detail {
// The one current-machine binding of the process (see bind_machine).
MachineCore* current = nullptr;
}  // namespace machine_detail

void Doorbell::ring() {
    rings_.fetch_add(1, std::memory_order_acq_rel);
    wake_word_waiters(rings_);
}

void Doorbell::wait(std::uint32_t seen, std::chrono::nanoseconds timeout) {
    // Returns at once when the bell rang after `seen` was read (the word no longer holds it).
    wait_for_word_change(rings_, seen, timeout);
}

void Host::wait_for_key() {
    Machine& current = machine();
    // Read before the queue is looked at, so that a key delivered in between rings after it.
    const std::uint32_t seen = current.doorbell().value();
    if (current.key_waiting() || current.quit_requested()) {
        return;
    }
    current.doorbell().wait(seen, std::chrono::milliseconds(100));
}

void bind_machine(Machine* machine) {
    MachineCore* const core = machine != nullptr ? &MachineState::of(*machine) : nullptr;
    __atomic_store_n(&machine_detail::current, core, __ATOMIC_RELEASE);
}

Machine* bound_machine() {
    // A signal may come at any moment, on any thread: the binding is read atomically.
    MachineCore* const core = __atomic_load_n(&machine_detail::current, __ATOMIC_ACQUIRE);
    return core != nullptr ? core->handle : nullptr;
}

Machine& machine() {
    Machine* const bound = bound_machine();
    assert(bound != nullptr);
    return *bound;
}

std::mt19937_64& program_random_generator() {
    return machine_state().random_generator;
}

Machine::Machine() : state_(std::make_unique<MachineState>(*this)) {}

Machine::~Machine() {
    // A binding never outlives its machine.
    if (bound_machine() == this) {
        bind_machine(nullptr);
    }
}

void MachineState::reset(bool whole) {
    screen.reset();
    reset_text_console();
    graphics = {};
    reset_tone_service();
    random_generator = std::mt19937_64{};
    program_stack_low = 0;
    pending_fault_code = 0;
    {
        std::lock_guard lock(traps.mutex);
        traps.traps = {};
    }
    if (whole) {
        keys.clear();
        event_flag.store(0, std::memory_order_release);
    } else {
        // Keys typed and a quit asked for before the first run are the run's.
        event_flag.fetch_and(MachineCore::event_quit, std::memory_order_acq_rel);
    }
}

int Machine::run(Host& run_host, void (*program)()) {
    // Bound already when the thread that made the run's thread bound it; it stays bound.
    if (bound_machine() != this) {
        bind_machine(this);
    }
    // Bound: the services' resets work on the bound machine.
    state_->reset(state_->has_run);
    state_->has_run = true;
    use_host(&run_host);
    return run_in_runtime(program);
}

void Machine::deliver_key(KeyStroke stroke, StrokeOrigin origin) {
    MachineState& state = *state_;
    // Counted before the program can see the stroke, so that a key that led to a run-time
    // error is never taken for a key pressed after its report appeared.
    state.key_presses.fetch_add(1, std::memory_order_acq_rel);
    if (const int key = runtime_detail::trap_key_of(stroke); key != 0) {
        std::lock_guard lock(state.traps.mutex);
        KeyTrap& trap = state.traps.traps[key];
        if (trap.state != TrapState::off) {
            trap.pending = true;
            runtime_detail::recompute_event_flag(state);
            // A program waiting for a picture or a key acts on the trap at once.
            state.doorbell.ring();
            return;
        }
    }
    state.keys.push(stroke, origin);
    // Rung for a dropped stroke too: a hold of the final report waits for any press.
    state.doorbell.ring();
}

std::uint64_t Machine::key_presses() const {
    return state_->key_presses.load(std::memory_order_acquire);
}

bool Machine::key_waiting() const {
    return state_->keys.waiting();
}

void Machine::fix_pass_seed(std::optional<std::uint64_t> seed) {
    state_->fixed_pass_seed = seed;
}

std::optional<std::uint64_t> Machine::fixed_pass_seed() const {
    return state_->fixed_pass_seed;
}

void Machine::request_quit() {
    state_->event_flag.fetch_or(MachineCore::event_quit, std::memory_order_acq_rel);
    state_->doorbell.ring();
}

bool Machine::quit_requested() const {
    return (state_->event_flag.load(std::memory_order_acquire) & MachineCore::event_quit) != 0;
}

bool Machine::event_pending() const {
    return state_->event_flag.load(std::memory_order_acquire) != 0;
}

void Machine::run_tone_unit() {
    state_->tones.run_unit();
}

std::uint16_t Machine::speaker_frequency_hz() const {
    return state_->tones.frequency_hz();
}

std::uint64_t Machine::tones_started() const {
    return state_->tones.tones_started();
}

PlayerState Machine::tone_player_state() const {
    return state_->tones.state();
}

const ScreenMemory& Machine::screen() const {
    return state_->screen;
}

Doorbell& Machine::doorbell() {
    return state_->doorbell;
}

void Machine::use_host(Host* waiting_host) {
    state_->host.store(waiting_host, std::memory_order_release);
}

}  // namespace quorvale
