#include "orbit/lorenz_stepper.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

#include "../support/machine_test.hpp"
#include "device/host_contract.hpp"
#include "exact_real.hpp"

namespace quorvale {
namespace {

using test_support::exact;

// The parameters the prompts suggest; 2.7_real is the extended real nearest to 2.7, as the
// prompt reads it.
constexpr LorenzParameters suggested_parameters{10, 28, 2.7_real};

Real times_power_of_two(std::int64_t integer, int exponent) {
    return static_cast<Real>(integer) *
           real_from_parts(static_cast<std::uint16_t>(16383 + exponent), 0x8000000000000000);
}

class LorenzStepper : public ::testing::Test {
protected:
    test_support::BoundMachine bound_;
};

TEST_F(LorenzStepper, ConstantsAreTheWidenedSingleAndDoubleValues) {
    EXPECT_EQ(exact(silent_step), exact(times_power_of_two(13743895, -35)));
    EXPECT_EQ(exact(singing_step), exact(times_power_of_two(8589935, -31)));
    EXPECT_EQ(exact(lorenz_start_value), exact(std::bit_cast<double>(std::uint64_t{0x400921FB82C2BD7F})));
    const LorenzState start = lorenz_start_state();
    EXPECT_EQ(exact(start.x), exact(lorenz_start_value));
    EXPECT_EQ(exact(start.y), exact(lorenz_start_value));
    EXPECT_EQ(exact(start.z), exact(lorenz_start_value));
}

// The values to ten significant digits, and the exact results of rounding every operation
// to 64 bits, worked out in exact rational arithmetic.
TEST_F(LorenzStepper, OneStepFromTheStartPointGivesTheKnownValues) {
    struct Case {
        const char* name;
        Real step;
        Real y_to_ten_digits;
        Real z_to_ten_digits;
        const char* exact_y;
        const char* exact_z;
    };
    const Case cases[] = {
        {"silent", silent_step, 3.171574361_real, 3.142185598_real, "0xc.afb1307581bbe76p-2", "0xc.919919f33fd1c1cp-2"},
        {"singing", singing_step, 3.441406632_real, 3.150909792_real, "0xd.c40019a180f719bp-2",
         "0xc.9a8818b4d8982bcp-2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LorenzState state = lorenz_start_state();
        lorenz_step(state, suggested_parameters, c.step);
        // y - x is 0 at the start point, so the first x update changes nothing.
        EXPECT_EQ(exact(state.x), exact(lorenz_start_value));
        EXPECT_TRUE(test_support::is_near(state.y, c.y_to_ten_digits, 0.5e-9_real));
        EXPECT_TRUE(test_support::is_near(state.z, c.z_to_ten_digits, 0.5e-9_real));
        EXPECT_EQ(exact(state.y), c.exact_y);
        EXPECT_EQ(exact(state.z), c.exact_z);
    }
}

TEST_F(LorenzStepper, ExactDecimalStepSizesGiveADifferentY) {
    struct Case {
        Real decimal_step;
        Real widened_step;
        Real y_with_decimal;
        Real y_with_widened;
    };
    const Case cases[] = {
        {0.0004_real, silent_step, 3.171574362_real, 3.171574361_real},
        {0.004_real, singing_step, 3.441406618_real, 3.441406632_real},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(exact(c.decimal_step));
        LorenzState with_decimal = lorenz_start_state();
        lorenz_step(with_decimal, suggested_parameters, c.decimal_step);
        EXPECT_TRUE(test_support::is_near(with_decimal.y, c.y_with_decimal, 0.5e-9_real));
        EXPECT_FALSE(test_support::is_near(with_decimal.y, c.y_with_widened, 0.5e-9_real));
    }
}

TEST_F(LorenzStepper, TheOriginIsAFixedPoint) {
    for (const Real step : {silent_step, singing_step}) {
        LorenzState state{0, 0, 0};
        lorenz_step(state, suggested_parameters, step);
        EXPECT_TRUE(same_bits(state.x, 0) && same_bits(state.y, 0) && same_bits(state.z, 0));
    }
}

// A whole pass of steps in each profile: any change of order, grouping or precision in any
// operation shows up in the last bits long before its end. The exact states were worked out
// in exact rational arithmetic, every operation rounded to 64 bits.
TEST_F(LorenzStepper, AWholePassOfStepsEndsAtTheExactlyRoundedState) {
    struct Case {
        const char* name;
        LorenzParameters parameters;
        Real step;
        int steps;
        const char* x;
        const char* y;
        const char* z;
    };
    const Case cases[] = {
        {"silent 10 28 2.7", suggested_parameters, silent_step, 10001, "-0xb.dacae064b1859bdp+0",
         "-0xc.6b46a2fc3212d4cp+0", "0xf.555fa3ea353c7f1p+1"},
        {"singing 9.7 28.3 8/3",
         {9.7_real, 28.3_real, 0xa.aaaaaaaaaaaaaabp-2_real},
         singing_step,
         1001,
         "-0xb.e6fbcf561f4eff6p+0",
         "-0xb.5d61b030e0e3cf1p+0",
         "0x8.160350dbc228065p+2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LorenzState state = lorenz_start_state();
        for (int step = 0; step < c.steps; ++step) {
            lorenz_step(state, c.parameters, c.step);
        }
        EXPECT_EQ(exact(state.x), c.x);
        EXPECT_EQ(exact(state.y), c.y);
        EXPECT_EQ(exact(state.z), c.z);
    }
}

// An overflow in one update is error 6, reported at that update's place whichever real
// computes it, and that update is not stored; the updates before it in the same step are.
TEST_F(LorenzStepper, AnOverflowingUpdateIsErrorSixAndIsNotStored) {
    struct Case {
        const char* name;
        LorenzState state;
        LorenzParameters parameters;
        LorenzState expected;
        SourceLocation reported_at;
    };
    const Case cases[] = {
        // sigma x (y - x) = 2 x the largest real.
        {"x", {1, 3, 3}, {std::numeric_limits<Real>::max(), 0, 0}, {1, 3, 3}, lorenz_detail::overflow_in_x()},
        // x becomes 1 + h, then x x r overflows.
        {"y",
         {1, 2, 3},
         {1, std::numeric_limits<Real>::max(), 0},
         {times_power_of_two(34359738368 + 13743895, -35), 2, 3},
         lorenz_detail::overflow_in_y()},
        // x stays 1, y becomes 1 + h x (-1 - 2^20), then z x b overflows.
        {"z",
         {1, 1, 0x1p20_real},
         {0, 0, -std::numeric_limits<Real>::max()},
         {1, times_power_of_two(-14377172449047, -35), 0x1p20_real},
         lorenz_detail::overflow_in_z()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LorenzState state = c.state;
        try {
            lorenz_step(state, c.parameters, silent_step);
            ADD_FAILURE() << "the step returned";
        } catch (const RunTimeError& error) {
            EXPECT_EQ(error.code, error_overflow);
            EXPECT_EQ(error.location, c.reported_at.line());
        }
        EXPECT_EQ(exact(state.x), exact(c.expected.x));
        EXPECT_EQ(exact(state.y), exact(c.expected.y));
        EXPECT_EQ(exact(state.z), exact(c.expected.z));
        EXPECT_EQ(pending_fault(), 0);
    }
}

// A fault recorded before the step and not yet reported is reported by the first update's
// fault check, at its place, before anything is stored: with the program's real, and with the
// software real packed and carried unpacked (whose updates are checked apart from their
// arithmetic, so a check moved past a store would show here).
template <typename Step>
void expect_pending_fault_reported_by_the_first_update(Step step) {
    record_fault(error_division_by_zero);
    try {
        step();
        ADD_FAILURE() << "the step returned";
    } catch (const RunTimeError& error) {
        EXPECT_EQ(error.code, error_division_by_zero);
        EXPECT_EQ(error.location, lorenz_detail::overflow_in_x().line());
    }
    EXPECT_EQ(pending_fault(), 0);
}

TEST_F(LorenzStepper, AFaultPendingBeforeTheStepIsReportedAtTheFirstUpdateWithNothingStored) {
    {
        SCOPED_TRACE("the program's real");
        LorenzState state = lorenz_start_state();
        expect_pending_fault_reported_by_the_first_update(
            [&] { lorenz_step(state, suggested_parameters, silent_step); });
        EXPECT_EQ(exact(state.x), exact(lorenz_start_value));
        EXPECT_EQ(exact(state.y), exact(lorenz_start_value));
        EXPECT_EQ(exact(state.z), exact(lorenz_start_value));
    }
    struct SoftState {
        SoftExtendedReal x, y, z;
    };
    struct SoftParameters {
        SoftExtendedReal sigma, r, b;
    };
    const SoftParameters parameters{10, 28, SoftExtendedReal(2.7)};
    const SoftExtendedReal start(3.141593);
    const auto expect_start = [&](const SoftState& state) {
        for (const SoftExtendedReal coordinate : {state.x, state.y, state.z}) {
            EXPECT_EQ(coordinate.sign_exponent(), start.sign_exponent());
            EXPECT_EQ(coordinate.significand(), start.significand());
        }
    };
    {
        SCOPED_TRACE("software real");
        SoftState state{start, start, start};
        expect_pending_fault_reported_by_the_first_update(
            [&] { lorenz_step_in(state, parameters, SoftExtendedReal(0.0004f)); });
        expect_start(state);
    }
    {
        SCOPED_TRACE("software real carried unpacked");
        UnpackedLorenzState state = unpacked_state(SoftState{start, start, start});
        expect_pending_fault_reported_by_the_first_update([&] {
            lorenz_step_in(state, unpacked_parameters(parameters),
                           UnpackedSoftReal::operand(SoftExtendedReal(0.0004f)));
        });
        expect_start(packed_state<SoftState>(state));
    }
}

TEST_F(LorenzStepper, AnOrbitThatGrowsWithoutBoundEndsInErrorSixWithAFiniteState) {
    const LorenzParameters parameters{10, 1e100_real, 2.7_real};
    LorenzState state = lorenz_start_state();
    int steps = 0;
    bool stopped = false;
    while (!stopped && steps < 1000) {
        try {
            lorenz_step(state, parameters, silent_step);
            ++steps;
        } catch (const RunTimeError& error) {
            EXPECT_EQ(error.code, error_overflow);
            stopped = true;
        }
        ASSERT_TRUE(is_finite(state.x) && is_finite(state.y) && is_finite(state.z)) << "step " << steps;
    }
    EXPECT_TRUE(stopped);
    EXPECT_GT(steps, 1);
}

}  // namespace
}  // namespace quorvale
