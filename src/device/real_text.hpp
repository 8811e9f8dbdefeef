#pragma once

#include <iosfwd>
#include <string>

#include "real/extended_real.hpp"

namespace quorvale {

// The exact value of a real in hexadecimal, as C's printf("%La") writes an x87 long double
// with glibc: the first hexadecimal digit is the top four bits of the 64-bit significand,
// trailing zeros of the fraction are left off, and the exponent counts from that digit
// (`0xc.90fdaa22168c235p-2`, `0xap+0`, `0x0p+0`, `-0x0p+0`, `0x0.000000000000001p-16385` for
// the smallest denormal, `inf`, `-nan`). The same text on every processor, whichever real
// the build uses.
std::string hexadecimal_text(RealParts parts);
inline std::string hexadecimal_text(Real value) {
    return hexadecimal_text(parts_of(value));
}

// Writes a software real in the same form (test failures show their values so).
std::ostream& operator<<(std::ostream& stream, const SoftExtendedReal& value);

}  // namespace quorvale
