// The software real's Lorenz step, timed: the step of the silent orbit (10, 28, 2.7 from the
// start point), in runs of whole passes. Built by emscripten for node with the browser
// build's compiler and flags, and natively beside it, so that both run the same code
// (`make bench-web` builds and runs both, see step_bench.mjs). Prints one line: the median,
// lowest and highest time of a step over the runs, in nanoseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "device/host_contract.hpp"
#include "orbit/lorenz_stepper.hpp"
#include "real/soft_extended_real.hpp"
#include "real/soft_real_literal.hpp"

namespace quorvale {
namespace {

struct SoftLorenzState {
    SoftExtendedReal x;
    SoftExtendedReal y;
    SoftExtendedReal z;
};
struct SoftLorenzParameters {
    SoftExtendedReal sigma;
    SoftExtendedReal r;
    SoftExtendedReal b;
};

constexpr int steps_per_pass = 10001;

// One pass of steps, with the state in hand from the first step to the last, and it, the
// parameters and the step size unpacked for the pass, as in the point loop.
[[gnu::noinline]] SoftLorenzState run_pass(const SoftLorenzState& start, const SoftLorenzParameters& parameters,
                                           SoftExtendedReal step) {
    UnpackedLorenzState state = unpacked_state(start);
    const UnpackedLorenzParameters unpacked = unpacked_parameters(parameters);
    const UnpackedSoftReal unpacked_step = UnpackedSoftReal::operand(step);
    for (int index = 0; index < steps_per_pass; ++index) {
        lorenz_step_in(state, unpacked, unpacked_step);
    }
    return packed_state<SoftLorenzState>(state);
}

int run(int runs, int passes_per_run) {
    const auto machine_of_run = std::make_unique<Machine>();
    const MachineBinding binding(*machine_of_run);
    constexpr SoftLorenzParameters parameters{10, 28, 2.7_soft};
    const SoftExtendedReal start(3.141593);
    SoftLorenzState state{start, start, start};
    const SoftExtendedReal step(0.0004f);
    state = run_pass(state, parameters, step);  // warm up
    std::vector<double> step_ns;
    for (int run_index = 0; run_index < runs; ++run_index) {
        const auto begin = std::chrono::steady_clock::now();
        for (int pass = 0; pass < passes_per_run; ++pass) {
            state = run_pass(state, parameters, step);
        }
        const auto end = std::chrono::steady_clock::now();
        step_ns.push_back(std::chrono::duration<double, std::nano>(end - begin).count() /
                          (static_cast<double>(passes_per_run) * steps_per_pass));
    }
    std::sort(step_ns.begin(), step_ns.end());
    std::printf(
        "soft Lorenz step: median %.2f ns, lowest %.2f, highest %.2f, over %d runs of %d steps (x %04x:%016llx)\n",
        step_ns[step_ns.size() / 2], step_ns.front(), step_ns.back(), runs, passes_per_run * steps_per_pass,
        static_cast<unsigned>(state.x.sign_exponent()), static_cast<unsigned long long>(state.x.significand()));
    return 0;
}

}  // namespace
}  // namespace quorvale

// Arguments: the number of runs (default 7) and of passes in a run (default 100).
int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const int passes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
    return quorvale::run(runs, passes);
}
