#include "device/machine.hpp"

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

void bind_machine(Machine* machine) {
    __atomic_store_n(&machine_detail::current, static_cast<MachineCore*>(machine), __ATOMIC_RELEASE);
}

Machine* bound_machine() {
    return static_cast<Machine*>(machine_detail::current);
}

void request_quit() {
    // A signal may come at any moment, on any thread: the binding is read atomically.
    if (MachineCore* const core = __atomic_load_n(&machine_detail::current, __ATOMIC_ACQUIRE)) {
        static_cast<Machine*>(core)->request_quit();
    }
}

Machine::Machine() = default;

Machine::~Machine() {
    // A binding never outlives its machine.
    if (bound_machine() == this) {
        bind_machine(nullptr);
    }
}

void Machine::reset(bool whole) {
    const MachineBinding binding(*this);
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
    reset(has_run_);
    has_run_ = true;
    use_host(&run_host);
    return run_in_runtime(program);
}

}  // namespace quorvale
