#pragma once

#include "device/runtime.hpp"
#include "orbit/orbit_types.hpp"

namespace quorvale {

// The two step sizes, written as single-precision constants and widened exactly.
inline constexpr Real silent_step = widen(0.0004f);  // 13743895 x 2^-35
inline constexpr Real singing_step = widen(0.004f);  // 8589935 x 2^-31
// Every orbit starts at x = y = z = 3.141593, a double-precision constant widened exactly.
inline constexpr Real lorenz_start_value = widen(3.141593);

inline LorenzState lorenz_start_state() {
    return {lorenz_start_value, lorenz_start_value, lorenz_start_value};
}

// One step of the sequential explicit scheme: x first, then y with the new x, then z with
// the new x and y; each operation rounded on its own, in exactly this order and grouping.
// An overflow in an update is run-time error 6, raised before the value is stored.
//
// The step is the inner work of the orbit display, so it is compiled into its caller: the
// three updates are one chain of dependent x87 operations, and a call would only add to it.
// Each update is a statement of the program with its check point before it. Its finiteness
// test stands for the overflow trap: with finite parameters and a finite state, none of
// these operations can give a NaN or an infinity unless one of them overflowed, and neither
// propagates back to a finite value, so testing the update's result finds every overflow
// within it.
//
// The step is written once for any real type with the x87's operations, so that the software
// real can be measured beside the hardware one in the same build.
template <typename State, typename Parameters, typename Number>
[[gnu::always_inline]] inline void lorenz_step_in(State& state, const Parameters& parameters, Number step) {
    // The coordinates are read once and the new ones kept in hand: each update works on the
    // values of this step, so nothing has to come back from memory between the updates.
    const Number x = state.x;
    const Number y = state.y;
    const Number z = state.z;

    check_point();
    const Number d = y - x;
    const Number p = d * parameters.sigma;
    const Number q_x = step * p;
    const Number new_x = q_x + x;
    check_fault(new_x);
    state.x = new_x;

    check_point();
    Number a = new_x * parameters.r;
    a = a - y;
    Number m = z * new_x;
    a = a - m;
    const Number q_y = step * a;
    const Number new_y = q_y + y;
    check_fault(new_y);
    state.y = new_y;

    check_point();
    a = new_y * new_x;
    m = z * parameters.b;
    a = a - m;
    const Number q_z = step * a;
    const Number new_z = q_z + z;
    check_fault(new_z);
    state.z = new_z;
}

[[gnu::always_inline]] inline void lorenz_step(LorenzState& state, const LorenzParameters& parameters, Real step) {
    lorenz_step_in(state, parameters, step);
}

}  // namespace quorvale
