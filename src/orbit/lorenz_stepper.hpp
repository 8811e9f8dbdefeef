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

// The software real's state and parameters as a run of steps carries them: unpacked from
// one step to the next (real/unpacked_soft_real.hpp), so that a step unpacks none of its
// operands and packs none of its results. A coordinate is an operand of the step, of any
// bits, or the result of an exact run; packed, either gives its value exactly. The codes of
// the coordinates, and those of the parameters, are kept together, ORed, beside them: the
// step tests them once, and only a step worked with the general operations changes them.
struct UnpackedLorenzState {
    UnpackedSoftReal x;
    UnpackedSoftReal y;
    UnpackedSoftReal z;
    std::uint32_t code;
};
struct UnpackedLorenzParameters {
    UnpackedSoftReal sigma;
    UnpackedSoftReal r;
    UnpackedSoftReal b;
    std::uint32_t code;
};

template <typename State>
[[gnu::always_inline]] constexpr UnpackedLorenzState unpacked_state(const State& state) {
    const UnpackedSoftReal x = UnpackedSoftReal::operand(state.x);
    const UnpackedSoftReal y = UnpackedSoftReal::operand(state.y);
    const UnpackedSoftReal z = UnpackedSoftReal::operand(state.z);
    return {x.tested(), y.tested(), z.tested(), x.code() | y.code() | z.code()};
}
template <typename State>
[[gnu::always_inline]] constexpr State packed_state(const UnpackedLorenzState& state) {
    return {state.x.packed(), state.y.packed(), state.z.packed()};
}
template <typename Parameters>
[[gnu::always_inline]] constexpr UnpackedLorenzParameters unpacked_parameters(const Parameters& parameters) {
    const UnpackedSoftReal sigma = UnpackedSoftReal::operand(parameters.sigma);
    const UnpackedSoftReal r = UnpackedSoftReal::operand(parameters.r);
    const UnpackedSoftReal b = UnpackedSoftReal::operand(parameters.b);
    return {sigma.tested(), r.tested(), b.tested(), sigma.code() | r.code() | b.code()};
}

// Where the z update's first product starts on the x87: after a copy of the new y (below),
// or at once. The copy speeds up the bare step and the orbit of the XY plane; in the planes
// that show z, the projection's own x87 operations want the units at the times the copy
// frees, and there the step is faster without it (measured: the XZ orbit 1.4 % slower with
// the copy, the YZ orbit 0.5 %).
enum class ZStart { after_copy, at_once };

namespace lorenz_detail {

// A value of the software real as the operand of an unpacked run, and back.
[[gnu::always_inline]] constexpr UnpackedSoftReal unpacked_operand(SoftExtendedReal value) {
    return UnpackedSoftReal::operand(value);
}
[[gnu::always_inline]] constexpr UnpackedSoftReal unpacked_operand(UnpackedSoftReal value) {
    return value;
}
[[gnu::always_inline]] constexpr SoftExtendedReal packed_value(SoftExtendedReal value) {
    return value;
}
[[gnu::always_inline]] constexpr SoftExtendedReal packed_value(UnpackedSoftReal value) {
    return value.packed();
}
// Stores an exact run's result as a coordinate of either kind.
[[gnu::always_inline]] constexpr void store_result(SoftExtendedReal& coordinate, UnpackedSoftReal result) {
    coordinate = result.packed();
}
[[gnu::always_inline]] constexpr void store_result(UnpackedSoftReal& coordinate, UnpackedSoftReal result) {
    coordinate = result.tested();
}
[[gnu::always_inline]] constexpr void store_general(SoftExtendedReal& coordinate, SoftExtendedReal value) {
    coordinate = value;
}
[[gnu::always_inline]] constexpr void store_general(UnpackedSoftReal& coordinate, SoftExtendedReal value) {
    coordinate = UnpackedSoftReal::operand(value);
}

// The codes of a step's operands, ORed: of the state and the parameters as they are carried,
// or of packed values.
template <typename Values>
[[gnu::always_inline]] constexpr std::uint32_t codes_of(const Values& values) {
    if constexpr (requires { values.code; }) {
        return values.code;
    } else if constexpr (requires { values.sigma; }) {
        return unpacked_operand(values.sigma).code() | unpacked_operand(values.r).code() |
               unpacked_operand(values.b).code();
    } else {
        return unpacked_operand(values.x).code() | unpacked_operand(values.y).code() |
               unpacked_operand(values.z).code();
    }
}
// After a step with the general operations: a carried state keeps the codes of what they stored.
template <typename State>
[[gnu::always_inline]] constexpr void store_general_codes(State& state) {
    if constexpr (requires { state.code; }) {
        state.code = state.x.code() | state.y.code() | state.z.code();
        state.x = state.x.tested();
        state.y = state.y.tested();
        state.z = state.z.tested();
    }
}

template <typename Number>
inline constexpr bool is_soft_real = std::same_as<Number, SoftExtendedReal> || std::same_as<Number, UnpackedSoftReal>;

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

// A product or a sum whose exact result seldom lies halfway between two neighbours: a tie
// needs every bit of the exact result below the rounding point but the first to be zero,
// which is rare where many bits fall there. That holds for a product with the step size
// (24 significant bits) or of two coordinates, and for a change added to a coordinate far
// above it; it does not hold for a product with sigma or r, often small integers, nor for a
// difference of close values. The software real rounds these with a branch for the tie,
// well predicted here, instead of a select, a cycle less on the step's chain each.
template <typename Number>
[[gnu::always_inline]] constexpr Number rarely_tied_product(Number left, Number right) {
    if constexpr (std::same_as<Number, UnpackedSoftReal>) {
        return UnpackedSoftReal::multiply<UnpackedSoftReal::Ties::rare>(left, right);
    } else {
        return left * right;
    }
}
template <typename Number>
[[gnu::always_inline]] constexpr Number rarely_tied_sum(Number left, Number right) {
    if constexpr (std::same_as<Number, UnpackedSoftReal>) {
        return UnpackedSoftReal::sum<UnpackedSoftReal::Ties::rare>(left, right);
    } else {
        return left + right;
    }
}

// y * x, the first operation of the z update, with y copied to take the product. The z
// update and the next step's x update both start from the new y, and each is a run of a
// subtraction or multiplication, then a multiplication and an addition of the same kinds at
// the same times: x87 operations of one kind take turns on one unit, and the older one, the
// z update's, would go first and hold the x update, which is the step's chain, back a cycle.
// Copying y, which has only just been computed, starts the z update one copy later, so that
// the two never want the unit at once; z has time to spare before the next step needs it.
// The product is the same either way round.
template <typename Number>
[[gnu::always_inline]] constexpr Number product_on_copy(Number copied, Number other) {
#if defined(QUORVALE_HARDWARE_REAL)
    if constexpr (std::same_as<Number, long double>) {
        Number p;
        asm("fmul %2, %0" : "=t"(p) : "0"(copied), "f"(other));
        return p;
    }
#endif
    return rarely_tied_product(copied, other);
}

// The three updates of a step, each the numbered operations of its coordinate in their
// order and grouping. `x` of the second and third and `y` of the third are the new ones.
template <typename Number>
[[gnu::always_inline]] constexpr Number next_x(Number x, Number y, Number sigma, Number h) {
    const Number d = difference(y, x);
    const Number p = d * sigma;
    const Number q = rarely_tied_product(h, p);
    return rarely_tied_sum(q, x);
}

template <typename Number>
[[gnu::always_inline]] constexpr Number next_y(Number x, Number y, Number z, Number r, Number h) {
    Number a = x * r;
    a = a - y;
    const Number m = rarely_tied_product(z, x);
    a = a - m;
    const Number q = rarely_tied_product(h, a);
    return rarely_tied_sum(q, y);
}

template <ZStart start = ZStart::after_copy, typename Number>
[[gnu::always_inline]] constexpr Number next_z(Number x, Number y, Number z, Number b, Number h) {
    Number a = start == ZStart::after_copy ? product_on_copy(y, x) : rarely_tied_product(y, x);
    const Number m = z * b;
    a = a - m;
    const Number q = rarely_tied_product(h, a);
    return rarely_tied_sum(q, z);
}

// Where an overflow in each update is reported, the same for both reals (functions: GCC's
// sanitizer builds lose an inline variable's location data and fail to link).
constexpr SourceLocation overflow_in_x() {
    return SourceLocation::current();
}
constexpr SourceLocation overflow_in_y() {
    return SourceLocation::current();
}
constexpr SourceLocation overflow_in_z() {
    return SourceLocation::current();
}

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
        check_fault(overflow_in_x());
        state.x = new_x;
        check_point();
    }
    if (first != SoftUpdate::z) {
        const SoftExtendedReal new_y = next_y(state.x, state.y, state.z, parameters.r, step);
        if (!new_y.is_finite()) {
            return {state, SoftUpdate::y};
        }
        check_fault(overflow_in_y());
        state.y = new_y;
        check_point();
    }
    const SoftExtendedReal new_z = next_z(state.x, state.y, state.z, parameters.b, step);
    if (!new_z.is_finite()) {
        return {state, SoftUpdate::z};
    }
    check_fault(overflow_in_z());
    state.z = new_z;
    return {state, SoftUpdate::none};
}

struct PackedSoftState {
    SoftExtendedReal x;
    SoftExtendedReal y;
    SoftExtendedReal z;
};
struct PackedSoftParameters {
    SoftExtendedReal sigma;
    SoftExtendedReal r;
    SoftExtendedReal b;
};

template <typename State, typename Parameters, typename Number>
[[gnu::always_inline]] inline void step_generally(State& state, const Parameters& parameters, Number step,
                                                  SoftUpdate first) {
    const GeneralStepEnd<PackedSoftState> end = finish_step_generally(
        PackedSoftState{packed_value(state.x), packed_value(state.y), packed_value(state.z)},
        PackedSoftParameters{packed_value(parameters.sigma), packed_value(parameters.r), packed_value(parameters.b)},
        packed_value(step), first);
    store_general(state.x, end.state.x);
    store_general(state.y, end.state.y);
    store_general(state.z, end.state.z);
    store_general_codes(state);
    switch (end.overflowed) {
        case SoftUpdate::x:
            runtime_detail::raise_value_fault(overflow_in_x());
        case SoftUpdate::y:
            runtime_detail::raise_value_fault(overflow_in_y());
        case SoftUpdate::z:
            runtime_detail::raise_value_fault(overflow_in_z());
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
// the whole update, which also tests the operands' codes in the first update and the
// result's place in the window in each; its state, parameters and step size may be packed
// or unpacked (a run of steps keeps them unpacked, UnpackedLorenzState and
// UnpackedLorenzParameters).
template <ZStart z_start = ZStart::after_copy, typename State, typename Parameters, typename Number>
[[gnu::always_inline]] inline void lorenz_step_in(State& state, const Parameters& parameters, Number step) {
    using namespace lorenz_detail;
    if constexpr (is_soft_real<Number>) {
        using Unpacked = UnpackedSoftReal;
        const Unpacked x = unpacked_operand(state.x);
        const Unpacked y = unpacked_operand(state.y);
        const Unpacked z = unpacked_operand(state.z);
        const Unpacked h = unpacked_operand(step);
        // The operands' range is tested once, with the first update: an update that passes
        // leaves a result in the window, which the next updates and steps take as tested.
        // Each parameter is read where its update uses it (read here, with the coordinates,
        // they would be held through the step, and the compiler copies them to the stack).
        const std::uint32_t operand_codes = codes_of(state) | codes_of(parameters) | h.code();
        // Only the general operations can overflow, so only their results need the
        // finiteness test.
        check_point();
        const Unpacked new_x = next_x(x.tested(), y.tested(), unpacked_operand(parameters.sigma).tested(), h.tested());
        if (!new_x.exact_in_window(operand_codes)) [[unlikely]] {
            step_generally(state, parameters, step, SoftUpdate::x);
            return;
        }
        check_fault(overflow_in_x());
        store_result(state.x, new_x);

        check_point();
        const Unpacked new_y =
            next_y(new_x.tested(), y.tested(), z.tested(), unpacked_operand(parameters.r).tested(), h.tested());
        if (!new_y.exact_in_window(0)) [[unlikely]] {
            step_generally(state, parameters, step, SoftUpdate::y);
            return;
        }
        check_fault(overflow_in_y());
        store_result(state.y, new_y);

        check_point();
        const Unpacked new_z =
            next_z(new_x.tested(), new_y.tested(), z.tested(), unpacked_operand(parameters.b).tested(), h.tested());
        if (!new_z.exact_in_window(0)) [[unlikely]] {
            step_generally(state, parameters, step, SoftUpdate::z);
            return;
        }
        check_fault(overflow_in_z());
        store_result(state.z, new_z);
    } else {
        // The coordinates are read once and the new ones kept in hand: each update works on
        // the values of this step, so nothing has to come back from memory between the updates.
        const Number x = state.x;
        const Number y = state.y;
        const Number z = state.z;

        check_point();
        const Number new_x = next_x(x, y, parameters.sigma, step);
        check_fault(new_x, overflow_in_x());
        state.x = new_x;

        check_point();
        const Number new_y = next_y(new_x, y, z, parameters.r, step);
        check_fault(new_y, overflow_in_y());
        state.y = new_y;

        check_point();
        const Number new_z = next_z<z_start>(new_x, new_y, z, parameters.b, step);
        check_fault(new_z, overflow_in_z());
        state.z = new_z;
    }
}

[[gnu::always_inline]] inline void lorenz_step(LorenzState& state, const LorenzParameters& parameters, Real step) {
    lorenz_step_in(state, parameters, step);
}

}  // namespace quorvale
