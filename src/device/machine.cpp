#include "device/machine.hpp"

#include "device/frame.hpp"
#include "platform/word_wait.hpp"

namespace quorvale {

namespace machine_detail {
// The one current-machine binding of the process (see bind_machine).
std::atomic<MachineCore*> current{nullptr};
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
    machine_detail::current.store(machine, std::memory_order_release);
}

Machine* bound_machine() {
    return static_cast<Machine*>(machine_detail::current.load(std::memory_order_acquire));
}

void request_quit() {
    if (Machine* const machine = bound_machine()) {
        machine->request_quit();
    }
}

Machine::Machine() = default;

Machine::~Machine() {
    MachineCore* self = this;
    machine_detail::current.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

void Machine::reset(bool whole) {
    MachineBinding binding(*this);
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
    MachineBinding binding(*this);
    reset(has_run_);
    has_run_ = true;
    use_host(&run_host);
    return run_frame(program);
}

}  // namespace quorvale
