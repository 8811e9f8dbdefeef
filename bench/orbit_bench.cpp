// The orbit's speed. The yardstick is the bare stepper, the chain of dependent x87
// operations of one step; the silent point loop of the orbit display (check points, fault
// checks, projection, rounding, plot into screen memory) should run close to it.

#include <benchmark/benchmark.h>

#include "device/graphics_surface.hpp"
#include "device/machine.hpp"
#include "device/soft_extended_real.hpp"
#include "device/soft_real_literal.hpp"
#include "host/common/headless_host.hpp"
#include "orbit/lorenz_stepper.hpp"
#include "orbit/orbit_display.hpp"

namespace quorvale {
namespace {

constexpr LorenzParameters suggested_parameters{10, 28, 2.7_real};

void BM_LorenzStep(benchmark::State& benchmark_state) {
    reset_machine();
    LorenzState state = lorenz_start_state();
    // Steps in runs as long as a silent pass, so that the state stays in registers between
    // steps as it does in the point loop.
    constexpr int steps_per_run = 10001;
    for (auto _ : benchmark_state) {
        LorenzState running = state;
        for (int step = 0; step < steps_per_run; ++step) {
            lorenz_step(running, suggested_parameters, silent_step);
        }
        state = running;
        benchmark::DoNotOptimize(state);
    }
    benchmark_state.SetItemsProcessed(benchmark_state.iterations() * steps_per_run);
}
BENCHMARK(BM_LorenzStep);

// The same step with the software extended real, whichever real the build uses.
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

void BM_SoftLorenzStep(benchmark::State& benchmark_state) {
    reset_machine();
    constexpr SoftLorenzParameters parameters{10, 28, 2.7_soft};
    constexpr SoftExtendedReal step = SoftExtendedReal(0.0004f);
    const SoftExtendedReal start = SoftExtendedReal(3.141593);
    SoftLorenzState state{start, start, start};
    constexpr int steps_per_run = 10001;
    for (auto _ : benchmark_state) {
        SoftLorenzState running = state;
        for (int step_index = 0; step_index < steps_per_run; ++step_index) {
            lorenz_step_in(running, parameters, step);
        }
        state = running;
        benchmark::DoNotOptimize(state);
    }
    benchmark_state.SetItemsProcessed(benchmark_state.iterations() * steps_per_run);
}
BENCHMARK(BM_SoftLorenzStep);

// Whole silent passes of 10001 points, as run_orbit_display draws them, on the plane given
// as the argument (0 XY, 1 XZ, 2 YZ).
void BM_SilentPointLoop(benchmark::State& benchmark_state) {
    const auto plane = static_cast<OrbitPlane>(benchmark_state.range(0));
    HeadlessHost host;
    set_host(&host);
    reset_machine();
    set_screen_mode(screen_mode_graphics);
    const PlotProfile& profile = plot_profile(SoundSetting::off);
    LorenzState state = lorenz_start_state();
    for (auto _ : benchmark_state) {
        draw_pass(state, suggested_parameters, plane, SoundSetting::off, 12);
        benchmark::DoNotOptimize(state);
    }
    benchmark_state.SetItemsProcessed(benchmark_state.iterations() * (profile.last_counter_value + 1));
    set_host(nullptr);
}
BENCHMARK(BM_SilentPointLoop)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
}  // namespace quorvale
