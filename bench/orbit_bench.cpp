// The orbit's speed. The yardstick is the bare stepper, the chain of dependent x87
// operations of one step; the silent point loop of the orbit display (check points, fault
// checks, projection, rounding, plot into screen memory) should run close to it.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

#include "device/graphics_surface.hpp"
#include "device/host_contract.hpp"
#include "device/keyboard.hpp"
#include "host/headless/headless_host.hpp"
#include "orbit/lorenz_stepper.hpp"
#include "orbit/orbit_display.hpp"
#include "real/soft_extended_real.hpp"
#include "real/soft_real_literal.hpp"

namespace quorvale {
namespace {

constexpr LorenzParameters suggested_parameters{10, 28, 2.7_real};

// Steps in runs as long as a silent pass, so that the state stays in registers between
// steps as it does in the point loop. The machine is made in the caller: the cleanup of a
// machine in the stepping function's own frame would send the state through memory.
template <typename State, typename Parameters, typename Number>
[[gnu::noinline]] void run_steps_on_bound_machine(benchmark::State& benchmark_state, State state,
                                                  const Parameters& parameters, Number step) {
    constexpr int steps_per_run = 10001;
    for (auto _ : benchmark_state) {
        State running = state;
        for (int step_index = 0; step_index < steps_per_run; ++step_index) {
            lorenz_step_in(running, parameters, step);
        }
        state = running;
        benchmark::DoNotOptimize(state);
    }
    benchmark_state.SetItemsProcessed(benchmark_state.iterations() * steps_per_run);
}

template <typename State, typename Parameters, typename Number>
void run_steps(benchmark::State& benchmark_state, State state, const Parameters& parameters, Number step) {
    const auto machine_of_run = std::make_unique<Machine>();
    const MachineBinding binding(*machine_of_run);
    run_steps_on_bound_machine(benchmark_state, state, parameters, step);
}

void BM_LorenzStep(benchmark::State& benchmark_state) {
    run_steps(benchmark_state, lorenz_start_state(), suggested_parameters, silent_step);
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

// The state, the parameters and the step size carried unpacked from step to step, as the
// point loop of a build with the software real carries them.
void BM_SoftLorenzStep(benchmark::State& benchmark_state) {
    constexpr SoftLorenzParameters parameters{10, 28, 2.7_soft};
    const SoftExtendedReal start = SoftExtendedReal(3.141593);
    run_steps(benchmark_state, unpacked_state(SoftLorenzState{start, start, start}), unpacked_parameters(parameters),
              UnpackedSoftReal::operand(SoftExtendedReal(0.0004f)));
}
BENCHMARK(BM_SoftLorenzStep);

// The same step on packed values: each step unpacks its operands and packs its results.
void BM_SoftLorenzStepPacked(benchmark::State& benchmark_state) {
    constexpr SoftLorenzParameters parameters{10, 28, 2.7_soft};
    const SoftExtendedReal start = SoftExtendedReal(3.141593);
    run_steps(benchmark_state, SoftLorenzState{start, start, start}, parameters, SoftExtendedReal(0.0004f));
}
BENCHMARK(BM_SoftLorenzStepPacked);

// Whole silent passes of 10001 points, as run_orbit_display draws them, on the plane given
// as the argument (0 XY, 1 XZ, 2 YZ).
void BM_SilentPointLoop(benchmark::State& benchmark_state) {
    const auto plane = static_cast<OrbitPlane>(benchmark_state.range(0));
    HeadlessHost host;
    set_screen_mode(screen_mode_graphics);
    const PlotProfile& profile = plot_profile(SoundSetting::off);
    LorenzState state = lorenz_start_state();
    for (auto _ : benchmark_state) {
        draw_pass(state, suggested_parameters, plane, SoundSetting::off, 12);
        benchmark::DoNotOptimize(state);
    }
    benchmark_state.SetItemsProcessed(benchmark_state.iterations() * (profile.last_counter_value + 1));
    machine().use_host(nullptr);
}
BENCHMARK(BM_SilentPointLoop)->Arg(0)->Arg(1)->Arg(2);

// A host that holds every wait for a frame for a whole 60 Hz frame, as the window does.
class FramePacedHost final : public Host {
public:
    std::uint64_t now_units() override { return clock_.now_units(); }
    void wait_for_time(std::uint64_t deadline_units) override { clock_.wait_for_time(deadline_units); }
    void wait_for_key() override { clock_.wait_for_key(); }
    void key_poll(bool idle) override {
        if (idle) {
            std::this_thread::sleep_for(std::chrono::microseconds(16'667));
        }
    }

private:
    HeadlessHost clock_;
};

// The orbit display's passes with the look at the keyboard before each, on a host that
// paces waiting loops by frames: the look in graphics mode is never held, so this runs at
// the point loop's own speed (compare BM_SilentPointLoop/0).
void BM_SilentPassesWithKeyboardPoll(benchmark::State& benchmark_state) {
    FramePacedHost host;
    machine().use_host(&host);
    set_screen_mode(screen_mode_graphics);
    const PlotProfile& profile = plot_profile(SoundSetting::off);
    LorenzState state = lorenz_start_state();
    for (auto _ : benchmark_state) {
        benchmark::DoNotOptimize(poll_key());
        draw_pass(state, suggested_parameters, OrbitPlane::xy, SoundSetting::off, 12);
        benchmark::DoNotOptimize(state);
    }
    benchmark_state.SetItemsProcessed(benchmark_state.iterations() * (profile.last_counter_value + 1));
    machine().use_host(nullptr);
}
BENCHMARK(BM_SilentPassesWithKeyboardPoll);

}  // namespace
}  // namespace quorvale
