#pragma once

#include <cstdio>
#include <string>

#include "device/extended_real.hpp"

namespace quorvale::test_support {

// The exact value of a real in C's hexadecimal form: two reals print alike only when they
// are the same number, and a failing comparison shows both in full.
inline std::string exact(Real value) {
    char text[64];
    std::snprintf(text, sizeof text, "%La", value);
    return text;
}

}  // namespace quorvale::test_support
