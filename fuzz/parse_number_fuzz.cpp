// Any byte string is a valid entry line: parse_number must neither crash nor run into
// undefined behaviour, and its result is always a finite value (saturated magnitudes are
// 2^127, vanishing ones zero), unchanged by leading blanks or by a byte that ends a number.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "device/numeric_entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const quorvale::Real value = quorvale::parse_number(line);
    if (!quorvale::is_finite(value)) {
        std::abort();
    }
    // Byte 1 continues no number, so appending it changes nothing; nor does a leading blank.
    const std::string extended = std::string(line) + '\x01';
    const std::string indented = ' ' + std::string(line);
    if (!quorvale::same_bits(quorvale::parse_number(extended), value) ||
        !quorvale::same_bits(quorvale::parse_number(indented), value)) {
        std::abort();
    }
    return 0;
}
