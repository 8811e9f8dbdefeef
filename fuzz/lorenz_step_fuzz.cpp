// The Lorenz step with the software real, its updates worked unpacked where the range test
// lets them, against the same step with the software real's general operations and, where
// the processor has one, with the x87: 70 bytes give x, y, z, sigma, r, b and the step
// size, each as the x87 keeps it in memory (significand, then sign and exponent), so that
// every encoding is reached. A difference in any stored coordinate, or in whether the step
// stopped with an overflow, aborts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "../tests/unit/soft_real_cases.hpp"
#include "device/host_contract.hpp"
#include "orbit/lorenz_stepper.hpp"

namespace {

using quorvale::RealParts;
using quorvale::SoftExtendedReal;
using namespace quorvale::test_support;

struct State {
    SoftExtendedReal x, y, z;
};
struct Parameters {
    SoftExtendedReal sigma, r, b;
};
struct HardwareState {
    long double x, y, z;
};

RealParts read_parts(const std::uint8_t* bytes) {
    RealParts parts{};
    std::memcpy(&parts.significand, bytes, 8);
    std::memcpy(&parts.sign_exponent, bytes + 8, 2);
    return parts;
}

bool same(SoftExtendedReal value, RealParts parts) {
    return parts_of_soft(value) == parts;
}

template <typename Number, typename Finite>
bool reference_step(Number (&state)[3], Number sigma, Number r, Number b, Number h, Finite finite) {
    namespace detail = quorvale::lorenz_detail;
    const Number new_x = detail::next_x(state[0], state[1], sigma, h);
    if (!finite(new_x)) {
        return false;
    }
    state[0] = new_x;
    const Number new_y = detail::next_y(state[0], state[1], state[2], r, h);
    if (!finite(new_y)) {
        return false;
    }
    state[1] = new_y;
    const Number new_z = detail::next_z(state[0], state[1], state[2], b, h);
    if (!finite(new_z)) {
        return false;
    }
    state[2] = new_z;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 70) {
        return 0;
    }
    static const auto machine = std::make_unique<quorvale::Machine>();
    const quorvale::MachineBinding binding(*machine);
    RealParts parts[7];
    for (int index = 0; index < 7; ++index) {
        parts[index] = read_parts(data + 10 * index);
    }
    State state{soft_of(parts[0]), soft_of(parts[1]), soft_of(parts[2])};
    const Parameters parameters{soft_of(parts[3]), soft_of(parts[4]), soft_of(parts[5])};
    bool completed = true;
    try {
        quorvale::lorenz_step_in(state, parameters, soft_of(parts[6]));
    } catch (const quorvale::RunTimeError&) {
        completed = false;
    }

    // The same step with the state, the parameters and the step size carried unpacked.
    quorvale::UnpackedLorenzState carried =
        quorvale::unpacked_state(State{soft_of(parts[0]), soft_of(parts[1]), soft_of(parts[2])});
    bool carried_completed = true;
    try {
        quorvale::lorenz_step_in(carried, quorvale::unpacked_parameters(parameters),
                                 quorvale::UnpackedSoftReal::operand(soft_of(parts[6])));
    } catch (const quorvale::RunTimeError&) {
        carried_completed = false;
    }
    const State carried_packed = quorvale::packed_state<State>(carried);
    if (carried_completed != completed || !same(carried_packed.x, parts_of_soft(state.x)) ||
        !same(carried_packed.y, parts_of_soft(state.y)) || !same(carried_packed.z, parts_of_soft(state.z))) {
        std::abort();
    }

    SoftExtendedReal general[3] = {soft_of(parts[0]), soft_of(parts[1]), soft_of(parts[2])};
    const bool general_completed =
        reference_step(general, parameters.sigma, parameters.r, parameters.b, soft_of(parts[6]),
                       [](SoftExtendedReal value) { return value.is_finite(); });
    if (completed != general_completed || !same(state.x, parts_of_soft(general[0])) ||
        !same(state.y, parts_of_soft(general[1])) || !same(state.z, parts_of_soft(general[2]))) {
        std::abort();
    }
    if constexpr (have_x87) {
        long double hardware[3] = {hardware_of(parts[0]), hardware_of(parts[1]), hardware_of(parts[2])};
        const bool hardware_completed =
            reference_step(hardware, hardware_of(parts[3]), hardware_of(parts[4]), hardware_of(parts[5]),
                           hardware_of(parts[6]), [](long double value) {
                               const long double difference = value - value;
                               return difference == difference;
                           });
        if (completed != hardware_completed || !same(state.x, parts_of_hardware(hardware[0])) ||
            !same(state.y, parts_of_hardware(hardware[1])) || !same(state.z, parts_of_hardware(hardware[2]))) {
            std::abort();
        }
    }
    return 0;
}
