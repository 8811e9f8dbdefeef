#pragma once

#include <gtest/gtest.h>

#include <string>

#include "device/real_text.hpp"
#include "real/extended_real.hpp"

namespace quorvale::test_support {

// The exact value of a real in C's hexadecimal form: two reals print alike only when they
// are the same number, and a failing comparison shows both in full.
inline std::string exact(Real value) {
    return hexadecimal_text(value);
}

// Whether a real lies within `tolerance` of `expected`, showing both exactly when it does not.
inline ::testing::AssertionResult is_near(Real value, Real expected, Real tolerance) {
    const Real difference = value - expected;
    if (difference <= tolerance && -difference <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << exact(value) << " is not within " << exact(tolerance) << " of "
                                         << exact(expected);
}

}  // namespace quorvale::test_support
