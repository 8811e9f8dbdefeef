#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <random>

#include "device/graphics_surface.hpp"
#include "device/host_contract.hpp"
#include "device/key_traps.hpp"
#include "device/keyboard.hpp"
#include "device/machine_core.hpp"
#include "device/text_console.hpp"
#include "device/tone.hpp"

// The machine's state: the ground floor (MachineCore) and the state each service keeps.
// Only src/device includes this header: hosts, the program, tools and tests reach the
// machine through the host contract (device/host_contract.hpp) and the services' own
// functions, so that a change to one service's state rebuilds that service and the
// machine, not everything that runs on a machine.

namespace quorvale {

struct MachineState : MachineCore {
    explicit MachineState(Machine& owner) { handle = &owner; }
    MachineState(const MachineState&) = delete;
    MachineState& operator=(const MachineState&) = delete;

    // Back to the start-up state; a reset that is not whole keeps the keys typed and the
    // quit asked for before the first run.
    void reset(bool whole);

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
    std::atomic<std::uint64_t> key_presses{0};
    bool has_run = false;
    std::optional<std::uint64_t> fixed_pass_seed;

    static MachineState& of(Machine& machine) { return *machine.state_; }
    static const MachineState& of(const Machine& machine) { return *machine.state_; }
};

// The bound machine's state: the binding itself, no further load.
[[gnu::always_inline]] inline MachineState& machine_state() {
    return static_cast<MachineState&>(machine_core());
}

namespace runtime_detail {
// The trap key number (1-31) a stroke traps as, 0 for none (runtime.cpp).
int trap_key_of(KeyStroke stroke);
// Sets or clears the trap bit of the event flag from the traps; called with the traps'
// lock held. A quit request stays raised.
void recompute_event_flag(MachineState& machine);
}  // namespace runtime_detail

}  // namespace quorvale
