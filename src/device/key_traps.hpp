#pragma once

#include <array>
#include <cstdint>
#include <mutex>

namespace quorvale {

using TrapHandler = void (*)();

// Key numbers of trap_key: 1-10 are F1-F10, 11-14 the cursor keys up, left, right, down,
// 15-29 program-defined keys, 30 and 31 F11 and F12.
inline constexpr int trap_key_f1 = 1;
inline constexpr int trap_key_count = 31;

enum class TrapState { off, on, held };

struct KeyTrap {
    TrapHandler handler = nullptr;
    TrapState state = TrapState::off;
    bool pending = false;  // a flag, not a count: repeats while pending change nothing
};

// The machine's key traps. Trap states are changed by the threads that see key strokes
// (pending marks) and by the program thread (at check points and in trap_key); the lock is
// taken only off the fast path of the check point, which reads nothing but the event flag.
struct KeyTraps {
    std::mutex mutex;
    std::array<KeyTrap, trap_key_count + 1> traps;  // index 0 unused
};

}  // namespace quorvale
