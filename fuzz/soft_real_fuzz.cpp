// The software extended real against the x87, bit for bit: the first byte picks the
// operation, the next ten bytes are the left operand and the ten after them the right one,
// each as the x87 keeps it in memory (significand, then sign and exponent), so that every
// encoding is reached, the ones the x87 refuses included. Any difference aborts.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../tests/unit/soft_real_cases.hpp"

namespace {

using quorvale::RealParts;
using namespace quorvale::test_support;

RealParts read_parts(const std::uint8_t* bytes) {
    RealParts parts{};
    std::memcpy(&parts.significand, bytes, 8);
    std::memcpy(&parts.sign_exponent, bytes + 8, 2);
    return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if constexpr (!have_x87) {
        return 0;
    }
    if (size < 21) {
        return 0;
    }
    const SoftOperation operation = soft_operations[data[0] % soft_operations.size()];
    const Operands operands{read_parts(data + 1), read_parts(data + 11)};
    if (!(soft_result(operation, operands) == hardware_result(operation, operands))) {
        std::abort();
    }
    return 0;
}
