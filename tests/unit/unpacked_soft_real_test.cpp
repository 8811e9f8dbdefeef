#include "real/unpacked_soft_real.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../support/machine_test.hpp"
#include "orbit/lorenz_stepper.hpp"
#include "soft_real_cases.hpp"

namespace quorvale {
namespace {

using test_support::soft_of;
using Unpacked = UnpackedSoftReal;
using Soft = SoftExtendedReal;

constexpr std::uint64_t top = std::uint64_t{1} << 63;
constexpr std::uint16_t low_field = UnpackedSoftReal::window_low;
constexpr std::uint16_t high_field = UnpackedSoftReal::window_low + UnpackedSoftReal::window_size - 1;

std::string describe(const RealParts& parts) {
    char text[40];
    std::snprintf(text, sizeof text, "%04x:%016" PRIx64, parts.sign_exponent, parts.significand);
    return text;
}
std::string describe(Soft value) {
    return describe(test_support::parts_of_soft(value));
}

enum class Operation { add, subtract, multiply };

// Both the unpacked and the general soft type offer the same operators.
template <typename Value>
Value apply(Operation operation, Value left, Value right) {
    switch (operation) {
        case Operation::add:
            return left + right;
        case Operation::subtract:
            return left - right;
        case Operation::multiply:
            break;
    }
    return left * right;
}
RealParts hardware(Operation operation, const RealParts& left, const RealParts& right) {
    const test_support::SoftOperation soft_operation = operation == Operation::add ? test_support::SoftOperation::add
                                                       : operation == Operation::subtract
                                                           ? test_support::SoftOperation::subtract
                                                           : test_support::SoftOperation::multiply;
    return test_support::hardware_result(soft_operation, {left, right});
}

// The same operation rounded as for rare ties, where it has that form (the sum and the
// product): its ties take a branch instead of a select, and it must give the same bits.
std::optional<Unpacked> apply_rarely_tied(Operation operation, Unpacked left, Unpacked right) {
    switch (operation) {
        case Operation::add:
            return Unpacked::sum<Unpacked::Ties::rare>(left, right);
        case Operation::multiply:
            return Unpacked::multiply<Unpacked::Ties::rare>(left, right);
        case Operation::subtract:
            break;
    }
    return std::nullopt;
}

// One operation unpacked: where it says it is exact, the bits of the general operation and
// of the x87, in both of its roundings; and whether it said so.
bool check_operation(Operation operation, const RealParts& left, const RealParts& right) {
    const Unpacked result = apply(operation, Unpacked::operand(soft_of(left)), Unpacked::operand(soft_of(right)));
    if (const std::optional<Unpacked> rarely_tied =
            apply_rarely_tied(operation, Unpacked::operand(soft_of(left)), Unpacked::operand(soft_of(right)))) {
        EXPECT_EQ(rarely_tied->exact(), result.exact()) << describe(left) << " " << describe(right);
        EXPECT_EQ(describe(rarely_tied->packed()), describe(result.packed()))
            << describe(left) << " " << describe(right);
    }
    if (!result.exact()) {
        return false;
    }
    const Soft expected = apply(operation, soft_of(left), soft_of(right));
    EXPECT_EQ(describe(result.packed()), describe(expected)) << describe(left) << " " << describe(right);
    if constexpr (test_support::have_x87) {
        EXPECT_EQ(describe(result.packed()), describe(hardware(operation, left, right)))
            << describe(left) << " " << describe(right);
    }
    return true;
}

constexpr Operation operations[] = {Operation::add, Operation::subtract, Operation::multiply};

// Every operand the x87 can hold comes back from an unpacked operand as it went in, and
// only normal numbers inside the window are taken as operands of an exact run.
TEST(UnpackedSoftReal, OperandsKeepTheirBitsAndOnlyNormalNumbersInTheWindowPass) {
    struct Case {
        RealParts value;
        bool passes;
    };
    const Case cases[] = {
        {{0x3FFF, top}, true},                                                    // 1
        {{static_cast<std::uint16_t>(low_field), top}, true},                     // the window's bottom
        {{static_cast<std::uint16_t>(low_field - 1), ~std::uint64_t{0}}, false},  // just below
        {{static_cast<std::uint16_t>(high_field), ~std::uint64_t{0}}, true},      // the window's top
        {{static_cast<std::uint16_t>(high_field + 1), top}, false},               // just above
        {{static_cast<std::uint16_t>(0x8000 | high_field), top | 1}, true},
        {{static_cast<std::uint16_t>(0x8000 | (high_field + 1)), top}, false},
        {{0x3FFF, top - 1}, false},  // an unnormal
        {{0x0000, 0}, false},        // zero
        {{0x8000, 0}, false},
        {{0x0000, 1}, false},                 // a denormal
        {{0x7FFF, top}, false},               // infinity
        {{0x7FFF, top | (top >> 1)}, false},  // a NaN
        {{0x7FFE, ~std::uint64_t{0}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.value));
        const Unpacked operand = Unpacked::operand(soft_of(c.value));
        EXPECT_EQ(describe(operand.packed()), describe(c.value));
        EXPECT_EQ(operand.exact(), c.passes);
    }
    for (const RealParts& value : test_support::special_values()) {
        EXPECT_EQ(describe(Unpacked::operand(soft_of(value)).packed()), describe(value));
    }
}

// Random operand pairs in and around the window, over every distance of the addends and
// the hard roundings: every result that says it is exact has the bits of the general
// operation and of the x87, and nearly all of them say so.
TEST(UnpackedSoftReal, ExactResultsGiveTheBitsOfTheX87) {
    std::mt19937_64 generator(0xC0DE);
    const auto significand = [&] {
        switch (generator() % 4) {
            case 0:
                return top | (~std::uint64_t{0} >> (1 + generator() % 63));  // runs of ones
            case 1:
                return top | ((generator() >> 1) & (~std::uint64_t{0} << (generator() % 64)));
            default:
                return top | generator();
        }
    };
    const auto field = [&](std::uint32_t centre, std::uint32_t spread) {
        return static_cast<std::uint16_t>(centre + generator() % (2 * spread + 1) - spread);
    };
    for (const Operation operation : operations) {
        SCOPED_TRACE(static_cast<int>(operation));
        int exact = 0, cases = 0;
        for (int index = 0; index < 300'000; ++index) {
            const std::uint16_t sign = (generator() & 1) != 0 ? 0x8000 : 0;
            const std::uint16_t left_field =
                index % 4 == 0 ? field(generator() % 2 != 0 ? low_field : high_field, 70) : field(0x3FFF, 80);
            const RealParts left{static_cast<std::uint16_t>(sign | left_field), significand()};
            RealParts right{static_cast<std::uint16_t>(((generator() & 1) != 0 ? 0x8000 : 0) | field(left_field, 70)),
                            significand()};
            if (index % 8 == 1) {
                right = {static_cast<std::uint16_t>((right.sign_exponent & 0x8000) | left_field),
                         left.significand + generator() % 5 - 2};  // cancellation
                right.significand |= top;
            }
            ++cases;
            exact += check_operation(operation, left, right);
        }
        // Outside the window, 64 places apart or cancelling: about a quarter of the cases.
        EXPECT_GT(exact, cases / 2);
    }
}

// Each range test at its edge, on both sides: operands at the window's ends and one place
// beyond them, addends 63 and 64 places apart, differences that cancel to nothing or to
// less than the larger operand's last place, and roundings that carry into the next binade.
TEST(UnpackedSoftReal, EachRangeTestHoldsUpToItsEdgeAndNoFurther) {
    const std::uint64_t ones = ~std::uint64_t{0};
    struct Case {
        const char* name;
        Operation operation;
        RealParts left;
        RealParts right;
        bool exact;
    };
    const Case cases[] = {
        {"bottom of the window", Operation::multiply, {low_field, top | 5}, {0x3FFF, ones}, true},
        {"below the window", Operation::multiply, {low_field - 1, top | 5}, {0x3FFF, ones}, false},
        {"top of the window", Operation::multiply, {0x3FFF, ones}, {high_field, ones}, true},
        {"above the window", Operation::multiply, {0x3FFF, ones}, {high_field + 1, top}, false},
        {"both at the bottom", Operation::multiply, {low_field, ones}, {0x8000 | low_field, ones}, true},
        {"both at the top", Operation::add, {high_field, ones}, {high_field, ones}, true},
        {"an unnormal", Operation::multiply, {0x3FFF, top}, {0x3FFF, top - 1}, false},
        {"a zero", Operation::add, {0x3FFF, top}, {0x0000, 0}, false},
        {"63 places apart", Operation::add, {0x3FFF, ones}, {0x3FFF - 63, ones}, true},
        {"63 places apart, a difference", Operation::subtract, {0x3FFF, top}, {0x3FFF - 63, ones}, true},
        {"64 places apart", Operation::add, {0x3FFF, ones}, {0x3FFF - 64, ones}, false},
        {"64 places apart, the smaller first", Operation::subtract, {0x3FFF - 64, ones}, {0x3FFF, top}, false},
        {"two places apart, a difference that keeps its top bit",
         Operation::subtract,
         {0x3FFF, ones},
         {0x3FFD, ones},
         true},
        {"two places apart, a difference that loses its top bit",
         Operation::subtract,
         {0x3FFF, top},
         {0x3FFD, ones},
         true},
        {"one place apart, a long cancellation", Operation::subtract, {0x3FFF, top | 3}, {0x3FFE, ones - 1}, true},
        {"an exact cancellation", Operation::subtract, {0x3FFF, top | 7}, {0x3FFF, top | 7}, false},
        {"equal fields, the right one larger", Operation::subtract, {0x3FFF, top | 7}, {0x3FFF, ones - 9}, true},
        {"equal fields, opposite signs, the right one larger",
         Operation::add,
         {0x8000 | 0x3FFE, top | 7},
         {0x3FFE, top | (top >> 1)},
         true},
        {"a cancellation to one place", Operation::subtract, {0x3FFF, top | 7}, {0x3FFF, top | 6}, true},
        {"a borrow to half the last place", Operation::subtract, {0x3FFF, top}, {0x3FFE, ones}, false},
        {"a borrow to a whole place", Operation::subtract, {0x3FFF, top | 1}, {0x3FFE, ones}, true},
        {"a sum that carries", Operation::add, {0x3FFF, ones}, {0x3FFF, ones}, true},
        {"a sum that rounds into the next binade", Operation::add, {0x3FFF, ones - 1}, {0x3FC0, ones}, true},
        {"a tie to even, down", Operation::add, {0x3FFF, top}, {0x3FFE, top | 1}, true},
        {"a tie to even, up", Operation::add, {0x3FFF, top | 1}, {0x3FFE, top | 1}, true},
        {"a product that rounds into the next binade", Operation::multiply, {0x3FFF, ones}, {0x3FFF, ones - 1}, true},
        {"a product at a tie", Operation::multiply, {0x3FFF, top | 1}, {0x3FFF, top | (top >> 63)}, true},
        // Exact ties, which each rounding settles its own way: 1.5 times 1.5 plus a little,
        // on either side of 2 and with either last bit.
        {"a product of 2 or more at a tie, up",
         Operation::multiply,
         {0x3FFF, 0xC000000000000000},
         {0x3FFF, 0xC000000000000002},
         true},
        {"a product of 2 or more at a tie, down",
         Operation::multiply,
         {0x3FFF, 0xC000000000000000},
         {0x3FFF, 0xC000000000000006},
         true},
        {"a product under 2 at a tie, up", Operation::multiply, {0x3FFF, 0xC000000000000000}, {0x3FFF, top | 1}, true},
        {"a product under 2 at a tie, down",
         Operation::multiply,
         {0x3FFF, 0xC000000000000000},
         {0x3FFF, top | 3},
         true},
        {"a sum that carries to a tie", Operation::add, {0x3FFF, ones}, {0x3FFF, top}, true},
        {"a difference at a tie", Operation::subtract, {0x4000, 0xC000000000000000}, {0x3FFE, top | 2}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check_operation(c.operation, c.left, c.right), c.exact);
    }
}

// A run on tested operands carries no code of theirs: its result passes where its own
// operations were exact, the operands' codes handed to the test lay in the window, and the
// result itself lies in the window, up to each end and no further.
TEST(UnpackedSoftReal, AResultPassesAsATestedOperandOnlyInsideTheWindow) {
    const std::uint64_t ones = ~std::uint64_t{0};
    const Unpacked bottom = Unpacked::operand(soft_of({low_field, top}));
    const Unpacked top_value = Unpacked::operand(soft_of({high_field, ones}));
    struct Case {
        const char* name;
        Unpacked result;
        std::uint32_t operand_codes;
        bool passes;
    };
    const Unpacked one = Unpacked::operand(soft_of({0x3FFF, top}));
    const Unpacked just_below_one = Unpacked::operand(soft_of({0x3FFE, ones}));
    const Unpacked just_above_one = Unpacked::operand(soft_of({0x3FFF, top | 1}));
    const Case cases[] = {
        {"at the bottom", bottom.tested() * just_above_one.tested(), 0, true},
        {"one place below", bottom.tested() * just_below_one.tested(), 0, false},
        {"at the top", top_value.tested() * just_below_one.tested(), 0, true},
        {"one place above", top_value.tested() * just_above_one.tested(), 0, false},
        {"an operand's code outside", one.tested() * one.tested(), Unpacked::operand(soft_of({0, 0})).code(), false},
        {"an operand's code inside", one.tested() * one.tested(), bottom.code() | top_value.code(), true},
        {"64 places apart", one.tested() + Unpacked::operand(soft_of({0x3FFF - 64, ones})).tested(), 0, false},
        {"63 places apart", one.tested() + Unpacked::operand(soft_of({0x3FFF - 63, ones})).tested(), 0, true},
        {"a cancellation", one.tested() - one.tested(), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result.exact_in_window(c.operand_codes), c.passes);
    }
}

// A run written once works on the exponent bound at compile time: a run that multiplies
// three operands together stays in the normal range, one that multiplies four does not.
static_assert((UnpackedExponentBound::operand() * UnpackedExponentBound::operand() *
               (UnpackedExponentBound::operand() - UnpackedExponentBound::operand()))
                  .within_normal_range());
static_assert(!(UnpackedExponentBound::operand() * UnpackedExponentBound::operand() * UnpackedExponentBound::operand() *
                UnpackedExponentBound::operand())
                   .within_normal_range());

// The Lorenz step with the software real, worked unpacked where it can be, against the
// same step with the general operations and with the x87: every coordinate it stores, and
// the update whose overflow stops it.
struct SoftState {
    Soft x, y, z;
};
struct SoftParameters {
    Soft sigma, r, b;
};
struct StepInputs {
    RealParts x, y, z, sigma, r, b, h;
};

struct StepOutcome {
    RealParts x, y, z;
    bool overflowed;  // an update overflowed: error 6, and that update not stored
    friend bool operator==(const StepOutcome&, const StepOutcome&) = default;
};

std::string describe(const StepOutcome& outcome) {
    return describe(outcome.x) + " " + describe(outcome.y) + " " + describe(outcome.z) +
           (outcome.overflowed ? " overflowed" : "");
}

StepOutcome unpacked_step(const StepInputs& in) {
    SoftState state{soft_of(in.x), soft_of(in.y), soft_of(in.z)};
    const SoftParameters parameters{soft_of(in.sigma), soft_of(in.r), soft_of(in.b)};
    bool overflowed = false;
    try {
        lorenz_step_in(state, parameters, soft_of(in.h));
    } catch (const RunTimeError& error) {
        EXPECT_EQ(error.code, error_overflow);
        overflowed = true;
    }
    return {test_support::parts_of_soft(state.x), test_support::parts_of_soft(state.y),
            test_support::parts_of_soft(state.z), overflowed};
}

// Steps from the same inputs with the state, the parameters and the step size kept unpacked
// from one step to the next, as a run of steps carries them; stops at an overflow.
StepOutcome carried_steps(const StepInputs& in, int steps) {
    UnpackedLorenzState state = unpacked_state(SoftState{soft_of(in.x), soft_of(in.y), soft_of(in.z)});
    const UnpackedLorenzParameters parameters =
        unpacked_parameters(SoftParameters{soft_of(in.sigma), soft_of(in.r), soft_of(in.b)});
    const Unpacked h = Unpacked::operand(soft_of(in.h));
    bool overflowed = false;
    try {
        for (int step = 0; step < steps; ++step) {
            lorenz_step_in(state, parameters, h);
        }
    } catch (const RunTimeError& error) {
        EXPECT_EQ(error.code, error_overflow);
        overflowed = true;
    }
    const SoftState packed = packed_state<SoftState>(state);
    return {test_support::parts_of_soft(packed.x), test_support::parts_of_soft(packed.y),
            test_support::parts_of_soft(packed.z), overflowed};
}

template <typename Number, typename Finite>
StepOutcome reference_step(Number x, Number y, Number z, Number sigma, Number r, Number b, Number h, Finite finite,
                           RealParts (*parts)(Number)) {
    StepOutcome outcome{parts(x), parts(y), parts(z), true};
    const Number new_x = lorenz_detail::next_x(x, y, sigma, h);
    if (!finite(new_x)) {
        return outcome;
    }
    outcome.x = parts(new_x);
    const Number new_y = lorenz_detail::next_y(new_x, y, z, r, h);
    if (!finite(new_y)) {
        return outcome;
    }
    outcome.y = parts(new_y);
    const Number new_z = lorenz_detail::next_z(new_x, new_y, z, b, h);
    if (!finite(new_z)) {
        return outcome;
    }
    outcome.z = parts(new_z);
    outcome.overflowed = false;
    return outcome;
}

StepOutcome general_step(const StepInputs& in) {
    return reference_step<Soft>(
        soft_of(in.x), soft_of(in.y), soft_of(in.z), soft_of(in.sigma), soft_of(in.r), soft_of(in.b), soft_of(in.h),
        [](Soft value) { return value.is_finite(); }, &test_support::parts_of_soft);
}

std::optional<StepOutcome> x87_step(const StepInputs& in) {
    if constexpr (!test_support::have_x87) {
        return std::nullopt;
    }
    using test_support::hardware_of;
    return reference_step<long double>(
        hardware_of(in.x), hardware_of(in.y), hardware_of(in.z), hardware_of(in.sigma), hardware_of(in.r),
        hardware_of(in.b), hardware_of(in.h),
        [](long double value) {
            const long double difference = value - value;
            return difference == difference;
        },
        &test_support::parts_of_hardware);
}

// The operands of a step: states met on the orbit, random values near 1, and one operand
// at a time at each end of the window or one place beyond it; y next to x, so that y - x
// cancels, or 63 to 65 places below it; zeros, denormals and values that overflow.
class StepInputSource {
public:
    explicit StepInputSource(std::uint64_t seed) : generator_(seed) {
        SoftState state{Soft(3.141593), Soft(3.141593), Soft(3.141593)};
        const SoftParameters parameters{10, 28, Soft(2.7)};
        for (int step = 0; step < 20'000; ++step) {
            lorenz_step_in(state, parameters, Soft(0.0004f));
            if (step % 20 == 0) {
                orbit_.push_back({test_support::parts_of_soft(state.x), test_support::parts_of_soft(state.y),
                                  test_support::parts_of_soft(state.z), test_support::parts_of_soft(parameters.sigma),
                                  test_support::parts_of_soft(parameters.r), test_support::parts_of_soft(parameters.b),
                                  test_support::parts_of_soft(Soft(0.0004f))});
            }
        }
    }

    StepInputs next() {
        StepInputs in =
            below(3) == 0 ? orbit_[below(orbit_.size())] : StepInputs{near_one(), near_one(), near_one(), near_one(),
                                                                      near_one(), near_one(), near_one()};
        RealParts* const operands[] = {&in.x, &in.y, &in.z, &in.sigma, &in.r, &in.b, &in.h};
        switch (below(6)) {
            case 0:
            case 1: {
                // One operand at an edge of the window, inside or just outside.
                RealParts& operand = *operands[below(7)];
                const std::uint16_t fields[] = {low_field - 1,  low_field,  low_field + 1,
                                                high_field - 1, high_field, high_field + 1};
                operand.sign_exponent = static_cast<std::uint16_t>((operand.sign_exponent & 0x8000) | fields[below(6)]);
                break;
            }
            case 2:
                // y beside x: differences that cancel.
                in.y = in.x;
                in.y.significand += below(5) - 2;
                in.y.significand |= top;
                break;
            case 3: {
                // y 62 to 66 places below x.
                const std::int32_t field = (in.x.sign_exponent & 0x7FFF) - 62 - static_cast<std::int32_t>(below(5));
                in.y.sign_exponent = static_cast<std::uint16_t>((in.y.sign_exponent & 0x8000) | field);
                break;
            }
            case 4:
                *operands[below(7)] = special();
                break;
            default:
                break;
        }
        return in;
    }

private:
    std::uint64_t below(std::uint64_t bound) { return generator_() % bound; }
    RealParts near_one() {
        const std::uint16_t sign = (generator_() & 1) != 0 ? 0x8000 : 0;
        return {static_cast<std::uint16_t>(sign | (0x3FFF + below(16) - 8)), top | generator_()};
    }
    RealParts special() {
        const RealParts values[] = {
            {0x0000, 0},   {0x8000, 0},   {0x0000, 1},      {0x0001, top}, {0x7FFE, ~std::uint64_t{0}},
            {0x5FFF, top}, {0x2000, top}, {0x3FFF, top - 1}};
        return values[below(std::size(values))];
    }

    std::mt19937_64 generator_;
    std::vector<StepInputs> orbit_;
};

class UnpackedLorenzStep : public ::testing::Test {
protected:
    test_support::BoundMachine bound_;
};

TEST_F(UnpackedLorenzStep, StoresTheCoordinatesAndStopsWhereTheGeneralStepAndTheX87Do) {
    StepInputSource source(0x57E9);
    int unpacked_whole = 0;
    constexpr int steps = 200'000;
    for (int index = 0; index < steps; ++index) {
        const StepInputs in = source.next();
        const StepOutcome outcome = unpacked_step(in);
        const StepOutcome expected = general_step(in);
        ASSERT_EQ(describe(outcome), describe(expected))
            << "x " << describe(in.x) << " y " << describe(in.y) << " z " << describe(in.z) << " sigma "
            << describe(in.sigma) << " r " << describe(in.r) << " b " << describe(in.b) << " h " << describe(in.h);
        if (const std::optional<StepOutcome> x87 = x87_step(in)) {
            ASSERT_EQ(describe(outcome), describe(*x87));
        }
        // Carried unpacked into a second step, whose operands are the first step's results
        // (near the window's edges where the inputs were).
        ASSERT_EQ(describe(carried_steps(in, 1)), describe(expected));
        StepOutcome second = expected;
        if (!expected.overflowed) {
            StepInputs next = in;
            next.x = expected.x;
            next.y = expected.y;
            next.z = expected.z;
            second = general_step(next);
        }
        ASSERT_EQ(describe(carried_steps(in, 2)), describe(second));
        const Unpacked new_x =
            lorenz_detail::next_x(Unpacked::operand(soft_of(in.x)), Unpacked::operand(soft_of(in.y)),
                                  Unpacked::operand(soft_of(in.sigma)), Unpacked::operand(soft_of(in.h)));
        unpacked_whole += new_x.exact();
    }
    // Both ways are met often.
    EXPECT_GT(unpacked_whole, steps / 3);
    EXPECT_LT(unpacked_whole, steps * 9 / 10);
}

// States met on the orbit with x and y moved, by a power of two, to an end of the window, so
// that the x and y updates end just inside it or just outside it: carried into a second
// step, every coordinate is the general operations' and the x87's. Each update meets both
// sides of both ends; z, which a step of these sizes moves little, keeps its place.
TEST_F(UnpackedLorenzStep, UpdatesThatEndJustInsideOrOutsideTheWindowGiveTheGeneralStates) {
    std::mt19937_64 generator(0xED6E);
    SoftState orbit{Soft(3.141593), Soft(3.141593), Soft(3.141593)};
    const SoftParameters parameters{10, 28, Soft(2.7)};
    // Hits of the x and y results at low_field - 1, low_field, high_field, high_field + 1.
    int hits[2][4] = {};
    int unpacked_to_the_edge = 0;
    for (int index = 0; index < 40'000; ++index) {
        lorenz_step_in(orbit, parameters, Soft(0.0004f));
        const bool at_top = index % 2 != 0;
        // The larger of x and y goes to the end; each keeps its place below the other.
        const RealParts x = test_support::parts_of_soft(orbit.x), y = test_support::parts_of_soft(orbit.y);
        const std::int32_t larger = std::max(x.sign_exponent & 0x7FFF, y.sign_exponent & 0x7FFF);
        const std::int32_t shift = (at_top ? high_field : low_field) - larger;
        const auto moved = [&](RealParts value) {
            const std::int32_t field = (value.sign_exponent & 0x7FFF) + shift;
            value.sign_exponent = static_cast<std::uint16_t>((value.sign_exponent & 0x8000) | field);
            return value;
        };
        const RealParts h = test_support::parts_of_soft(Soft((generator() & 1) != 0 ? 0.0004f : -0.0004f));
        const StepInputs in{moved(x),
                            moved(y),
                            test_support::parts_of_soft(orbit.z),
                            test_support::parts_of_soft(parameters.sigma),
                            test_support::parts_of_soft(parameters.r),
                            test_support::parts_of_soft(parameters.b),
                            h};
        const StepOutcome expected = general_step(in);
        ASSERT_EQ(describe(carried_steps(in, 1)), describe(expected))
            << "x " << describe(in.x) << " y " << describe(in.y) << " z " << describe(in.z) << " h " << describe(h);
        if (const std::optional<StepOutcome> x87 = x87_step(in)) {
            ASSERT_EQ(describe(expected), describe(*x87));
        }
        if (!expected.overflowed) {
            StepInputs next = in;
            next.x = expected.x;
            next.y = expected.y;
            next.z = expected.z;
            ASSERT_EQ(describe(carried_steps(in, 2)), describe(general_step(next)));
        }
        const RealParts results[] = {expected.x, expected.y};
        for (int update = 0; update < 2; ++update) {
            const std::int32_t field = results[update].sign_exponent & 0x7FFF;
            const std::int32_t edges[] = {low_field - 1, low_field, high_field, high_field + 1};
            for (int edge = 0; edge < 4; ++edge) {
                hits[update][edge] += field == edges[edge];
            }
        }
        // The x update worked unpacked on tested operands: exact, and out only by its end.
        const Unpacked new_x = lorenz_detail::next_x(
            Unpacked::operand(soft_of(in.x)).tested(), Unpacked::operand(soft_of(in.y)).tested(),
            Unpacked::operand(soft_of(in.sigma)).tested(), Unpacked::operand(soft_of(in.h)).tested());
        unpacked_to_the_edge += new_x.exact() && !new_x.exact_in_window(0);
    }
    for (int update = 0; update < 2; ++update) {
        for (int edge = 0; edge < 4; ++edge) {
            EXPECT_GT(hits[update][edge], 0) << "update " << update << " edge " << edge;
        }
    }
    EXPECT_GT(unpacked_to_the_edge, 0);
}

// Where a step is worked with the general operations, what it stores may lie outside the
// window (a zero, a denormal, a number too small for the next products): the next steps
// test it again, and give the general operations' states.
TEST_F(UnpackedLorenzStep, WhatAGeneralStepStoresIsTestedAgainByTheNextStep) {
    const RealParts zero{0, 0}, denormal{0x0000, 0x0000'0000'0001'0000}, tiny{0x0100, top | 5}, one{0x3FFF, top};
    const RealParts sigma = test_support::parts_of_soft(Soft(10)), r = test_support::parts_of_soft(Soft(28));
    const RealParts b = test_support::parts_of_soft(Soft(2.7)), h = test_support::parts_of_soft(Soft(0.0004f));
    const StepInputs cases[] = {
        {zero, zero, zero, sigma, r, b, h},          // the origin
        {zero, zero, one, sigma, r, b, h},           // z alone, which decays
        {denormal, denormal, zero, sigma, r, b, h},  // denormals that stay denormal
        {tiny, tiny, tiny, sigma, r, b, h},          // products below the normal range
        {one, one, tiny, sigma, r, b, h},            // y - x cancels in the first step
    };
    for (const StepInputs& in : cases) {
        SCOPED_TRACE("x " + describe(in.x) + " y " + describe(in.y) + " z " + describe(in.z));
        StepInputs next = in;
        for (int steps = 1; steps <= 4; ++steps) {
            const StepOutcome expected = general_step(next);
            ASSERT_FALSE(expected.overflowed);
            ASSERT_EQ(describe(carried_steps(in, steps)), describe(expected)) << steps << " steps";
            next.x = expected.x;
            next.y = expected.y;
            next.z = expected.z;
        }
    }
}

// A whole orbit with the software real, stepped unpacked, gives the x87's states: the same
// pass as the stepper's own test, from the start point with 10, 28 and 2.7.
TEST_F(UnpackedLorenzStep, AnOrbitGivesTheStatesOfTheGeneralOperations) {
    SoftState state{Soft(3.141593), Soft(3.141593), Soft(3.141593)};
    SoftState general = state;
    const SoftParameters parameters{10, 28, Soft(2.7)};
    UnpackedLorenzState carried = unpacked_state(state);
    const UnpackedLorenzParameters carried_parameters = unpacked_parameters(parameters);
    const Unpacked carried_step = Unpacked::operand(Soft(0.004f));
    for (int step = 0; step < 100'000; ++step) {
        lorenz_step_in(state, parameters, Soft(0.004f));
        lorenz_step_in(carried, carried_parameters, carried_step);
        const SoftState unpacked_carry = packed_state<SoftState>(carried);
        ASSERT_EQ(describe(unpacked_carry.x) + describe(unpacked_carry.y) + describe(unpacked_carry.z),
                  describe(state.x) + describe(state.y) + describe(state.z))
            << "step " << step;
        const Soft new_x = lorenz_detail::next_x(general.x, general.y, parameters.sigma, Soft(0.004f));
        const Soft new_y = lorenz_detail::next_y(new_x, general.y, general.z, parameters.r, Soft(0.004f));
        general = {new_x, new_y, lorenz_detail::next_z(new_x, new_y, general.z, parameters.b, Soft(0.004f))};
        ASSERT_EQ(describe(state.x) + describe(state.y) + describe(state.z),
                  describe(general.x) + describe(general.y) + describe(general.z))
            << "step " << step;
    }
}

}  // namespace
}  // namespace quorvale
