#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>

#include "device/host_contract.hpp"
#include "device/screen_memory.hpp"

// The ground floor of the device: what every service needs of the machine it runs on (the
// doorbell, the host, the event flag of the check points, the pending arithmetic fault, the
// screen memory) and the one binding through which the program's statements reach that
// machine. It includes nothing of the device above it but the host contract and the plain
// screen memory.

namespace quorvale {

// Thrown by end_program once the program has ended in order, and when the program is asked
// to quit from outside (window closed, SIGINT, SIGTERM). Only the runtime catches it.
struct ProgramEnd {
    enum class Reason { ended, quit_requested };
    Reason reason;
};

// The part of the machine's state (device/machine_state.hpp) that the services' inline
// paths reach: the check point, the fault checks, the plot of a pixel.
struct MachineCore {
    // Bits of the event flag: non-zero while a trap is pending and on, or a quit has been
    // requested; the only thing a check point looks at. The two causes are separate bits so
    // that the keystroke thread recomputing the trap bit can never clear a quit request.
    static constexpr std::uint32_t event_trap = 1;
    static constexpr std::uint32_t event_quit = 2;

    Doorbell doorbell;
    // The host the services wait on; set by Machine::run (and by tests and tools).
    std::atomic<Host*> host{nullptr};
    std::atomic<std::uint32_t> event_flag{0};
    // The arithmetic fault recorded and not yet reported, 0 for none. Program thread only.
    int pending_fault_code = 0;
    ScreenMemory screen;
    // The machine whose state this is (what bound_machine gives).
    Machine* handle = nullptr;
};

namespace machine_detail {
// The current-machine binding (see bind_machine in device/host_contract.hpp): the bound
// machine's state. It changes only
// while no other thread uses it: before the threads that reach the machine through it
// start, or after they have ended. So it is a plain pointer, which the compiler may keep in
// a register through a run of statements. Signal handlers read it with an atomic load.
extern MachineCore* current;
}  // namespace machine_detail

// The machine the program's statements run on. One must be bound.
[[gnu::always_inline]] inline MachineCore& machine_core() {
    MachineCore* const core = machine_detail::current;
    assert(core != nullptr);
    return *core;
}

// The bound machine's screen memory, as the program's statements write it.
[[gnu::always_inline]] inline ScreenMemory& screen_memory() {
    return machine_core().screen;
}

// The host the device services run on; one must be set.
inline Host& host() {
    Host* const current = machine_core().host.load(std::memory_order_acquire);
    assert(current != nullptr);
    return *current;
}

// Throws ProgramEnd{quit_requested} when a quit has been asked for (Machine::request_quit);
// called by every wait.
inline void throw_if_quit() {
    if ((machine_core().event_flag.load(std::memory_order_acquire) & MachineCore::event_quit) != 0) {
        throw ProgramEnd{ProgramEnd::Reason::quit_requested};
    }
}

}  // namespace quorvale
