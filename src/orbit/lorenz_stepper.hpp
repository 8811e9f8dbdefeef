#pragma once

#include <concepts>

#include "device/runtime.hpp"
#include "orbit/orbit_types.hpp"
#include "real/soft_extended_real.hpp"
#include "real/unpacked_soft_real.hpp"

namespace quorvale {

// The two step sizes, written as single-precision constants and widened exactly.
inline constexpr Real silent_step = widen(0.0004f);  // 13743895 x 2^-35
inline constexpr Real singing_step = widen(0.004f);  // 8589935 x 2^-31
// Every orbit starts at x = y = z = 3.141593, a double-precision constant widened exactly.
inline constexpr Real lorenz_start_value = widen(3.141593);

inline LorenzState lorenz_start_state() {
    return {lorenz_start_value, lorenz_start_value, lorenz_start_value};
}

namespace lorenz_detail {

// y - x, the first operation of a step. On the x87 both stay on the register stack, so one
// of them is copied to the top to take the result; the compiler copies the minuend, y,
// which the step has only just computed, and the copy then waits for it on the step's
// chain of dependent operations. Copying x, which is ready long before, and subtracting it
// from y with the reversed subtraction (fsubr) gives the same result, one copy's latency
// sooner.
template <typename Number>
[[gnu::always_inline]] constexpr Number difference(Number y, Number x) {
#if defined(QUORVALE_HARDWARE_REAL)
    if constexpr (std::same_as<Number, long double>) {
        Number d;
        asm("fsubr %2, %0" : "=t"(d) : "0"(x), "f"(y));
        return d;
    }
#endif
    return y - x;
}

// The three updates of a step, each the numbered operations of its coordinate in their
// order and grouping. `x` of the second and third and `y` of the third are the new ones.
template <typename Number>
[[gnu::always_inline]] constexpr Number next_x(Number x, Number y, Number sigma, Number h) {
    const Number d = difference(y, x);
    const Number p = d * sigma;
    const Number q = h * p;
    return q + x;
}

template <typename Number>
[[gnu::always_inline]] constexpr Number next_y(Number x, Number y, Number z, Number r, Number h) {
    Number a = x * r;
    a = a - y;
    const Number m = z * x;
    a = a - m;
    const Number q = h * a;
    return q + y;
}

template <typename Number>
[[gnu::always_inline]] constexpr Number next_z(Number x, Number y, Number z, Number b, Number h) {
    Number a = y * x;
    const Number m = z * b;
    a = a - m;
    const Number q = h * a;
    return q + z;
}

// Where an overflow in each update is reported: the same place for both reals, so that a
// run-time error's report is the same on every processor.
inline constexpr SourceLocation overflow_in_x = SourceLocation::current();
inline constexpr SourceLocation overflow_in_y = SourceLocation::current();
inline constexpr SourceLocation overflow_in_z = SourceLocation::current();

// Where an update's unpacked run cannot vouch for its bits, that update and the rest of the
// step are worked with the software real's general operations, which give the same bits
// where the unpacked run does and handle everything else. Out of line, so that the step's
// own code stays short, and on copies, so that the caller's state can stay in registers: it
// hands back the coordinates it stored and the update that overflowed, if one did, for the
// caller to store and report.
enum class SoftUpdate { x, y, z, none };

template <typename State>
struct GeneralStepEnd {
    State state;
    SoftUpdate overflowed;
};

template <typename State, typename Parameters>
[[gnu::cold, gnu::noinline]] GeneralStepEnd<State> finish_step_generally(State state, const Parameters& parameters,
                                                                         SoftExtendedReal step, SoftUpdate first) {
    if (first == SoftUpdate::x) {
        const SoftExtendedReal new_x = next_x(state.x, state.y, parameters.sigma, step);
        if (!new_x.is_finite()) {
            return {state, SoftUpdate::x};
        }
        check_fault(overflow_in_x);
        state.x = new_x;
        check_point();
    }
    if (first != SoftUpdate::z) {
        const SoftExtendedReal new_y = next_y(state.x, state.y, state.z, parameters.r, step);
        if (!new_y.is_finite()) {
            return {state, SoftUpdate::y};
        }
        check_fault(overflow_in_y);
        state.y = new_y;
        check_point();
    }
    const SoftExtendedReal new_z = next_z(state.x, state.y, state.z, parameters.b, step);
    if (!new_z.is_finite()) {
        return {state, SoftUpdate::z};
    }
    check_fault(overflow_in_z);
    state.z = new_z;
    return {state, SoftUpdate::none};
}

template <typename State, typename Parameters>
[[gnu::always_inline]] inline void step_generally(State& state, const Parameters& parameters, SoftExtendedReal step,
                                                  SoftUpdate first) {
    const GeneralStepEnd<State> end = finish_step_generally(state, parameters, step, first);
    state = end.state;
    switch (end.overflowed) {
        case SoftUpdate::x:
            runtime_detail::raise_value_fault(overflow_in_x);
        case SoftUpdate::y:
            runtime_detail::raise_value_fault(overflow_in_y);
        case SoftUpdate::z:
            runtime_detail::raise_value_fault(overflow_in_z);
        case SoftUpdate::none:
            break;
    }
}

// Every update is an unpacked run that cannot leave the normal range.
inline constexpr UnpackedExponentBound operand_bound = UnpackedExponentBound::operand();
static_assert(next_x(operand_bound, operand_bound, operand_bound, operand_bound).within_normal_range());
static_assert(next_y(operand_bound, operand_bound, operand_bound, operand_bound, operand_bound).within_normal_range());
static_assert(next_z(operand_bound, operand_bound, operand_bound, operand_bound, operand_bound).within_normal_range());

}  // namespace lorenz_detail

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
// real can be measured beside the hardware one in the same build. The software real works
// each update as one unpacked run (real/unpacked_soft_real.hpp), with one range test for
// the whole update.
template <typename State, typename Parameters, typename Number>
[[gnu::always_inline]] inline void lorenz_step_in(State& state, const Parameters& parameters, Number step) {
    using namespace lorenz_detail;
    if constexpr (std::same_as<Number, SoftExtendedReal>) {
        using Unpacked = UnpackedSoftReal;
        const Unpacked x = Unpacked::operand(state.x);
        const Unpacked y = Unpacked::operand(state.y);
        const Unpacked z = Unpacked::operand(state.z);
        const Unpacked h = Unpacked::operand(step);
        // Only the general operations can overflow, so only their results need the
        // finiteness test.
        check_point();
        const Unpacked new_x = next_x(x, y, Unpacked::operand(parameters.sigma), h);
        if (!new_x.exact()) [[unlikely]] {
            step_generally(state, parameters, step, SoftUpdate::x);
            return;
        }
        check_fault(overflow_in_x);
        state.x = new_x.packed();

        check_point();
        const Unpacked new_y = next_y(new_x.as_operand(), y, z, Unpacked::operand(parameters.r), h);
        if (!new_y.exact()) [[unlikely]] {
            step_generally(state, parameters, step, SoftUpdate::y);
            return;
        }
        check_fault(overflow_in_y);
        state.y = new_y.packed();

        check_point();
        const Unpacked new_z = next_z(new_x.as_operand(), new_y.as_operand(), z, Unpacked::operand(parameters.b), h);
        if (!new_z.exact()) [[unlikely]] {
            step_generally(state, parameters, step, SoftUpdate::z);
            return;
        }
        check_fault(overflow_in_z);
        state.z = new_z.packed();
    } else {
        // The coordinates are read once and the new ones kept in hand: each update works on
        // the values of this step, so nothing has to come back from memory between the updates.
        const Number x = state.x;
        const Number y = state.y;
        const Number z = state.z;

        check_point();
        const Number new_x = next_x(x, y, parameters.sigma, step);
        check_fault(new_x, overflow_in_x);
        state.x = new_x;

        check_point();
        const Number new_y = next_y(new_x, y, z, parameters.r, step);
        check_fault(new_y, overflow_in_y);
        state.y = new_y;

        check_point();
        const Number new_z = next_z(new_x, new_y, z, parameters.b, step);
        check_fault(new_z, overflow_in_z);
        state.z = new_z;
    }
}

[[gnu::always_inline]] inline void lorenz_step(LorenzState& state, const LorenzParameters& parameters, Real step) {
    lorenz_step_in(state, parameters, step);
}

}  // namespace quorvale
