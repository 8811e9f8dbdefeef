/*
 * Checks the report text built from a code and location, then the error that run_time_error
 * throws: its own code normally, or the pending fault's code, which the throw uses up.
 */
#include "device/run_time_error.hpp"

#include <gtest/gtest.h>

#include "../support/machine_test.hpp"
#include "device/host_contract.hpp"

namespace quorvale {
namespace {

TEST(RunTimeErrorReport, IsTheCodeAndTheLocationInDecimalWithoutALineEnd) {
    EXPECT_EQ(run_time_error_report({6, 3409}), "Error 6 at pgm-ctr: 3409");
    EXPECT_EQ(run_time_error_report({201, 1}), "Error 201 at pgm-ctr: 1");
    // The largest 32-bit location must print unsigned, not as -1.
    EXPECT_EQ(run_time_error_report({255, 4294967295u}), "Error 255 at pgm-ctr: 4294967295");
}

TEST(RunTimeError, CarriesItsCodeAndTheCallersLineUnlessAFaultIsPending) {
    const test_support::BoundMachine bound;
    // Counts down to the call two lines below, so keep that distance when editing.
    const std::uint32_t expected_line = __LINE__ + 2;
    try {
        run_time_error(error_illegal_function_call);
        FAIL() << "run_time_error returned";
    } catch (const RunTimeError& error) {
        EXPECT_EQ(error.code, 5);
        EXPECT_EQ(error.location, expected_line);
    }

    record_fault(error_division_by_zero);
    // Ignored, since the division fault is already pending: 11 stays, not 6.
    record_fault(error_overflow);
    EXPECT_EQ(pending_fault(), 11);
    try {
        run_time_error(error_illegal_function_call);
    } catch (const RunTimeError& error) {
        EXPECT_EQ(error.code, 11);
    }
    EXPECT_EQ(pending_fault(), 0);
}

}  // namespace
}  // namespace quorvale
