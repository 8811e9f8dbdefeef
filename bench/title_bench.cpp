#include <benchmark/benchmark.h>

#include "device/host_contract.hpp"
#include "orbit/random_source.hpp"
#include "orbit/title_screen.hpp"

namespace quorvale {
namespace {

// One redraw of the title screen's frame: 160 glyphs in 78 new colours, each step behind a
// check point. The title screen repeats it as fast as the machine allows.
void BM_TitleFrame(benchmark::State& state) {
    Machine machine_of_run;
    const MachineBinding binding(machine_of_run);
    seed_random_unit(1234.5_real);
    for (auto _ : state) {
        draw_frame();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TitleFrame);

}  // namespace
}  // namespace quorvale
