#include <benchmark/benchmark.h>

#include <vector>

#include "device/clock.hpp"
#include "device/host_contract.hpp"
#include "device/tone.hpp"
#include "host/common/square_wave_synth.hpp"
#include "orbit/singing.hpp"

namespace quorvale {
namespace {

// The audio callback's work: one second of the singing pace (6-unit tones of changing
// pitch) rendered in 1,024-frame buffers. Real time allows one second per iteration.
void BM_RenderSingingSecond(benchmark::State& state) {
    const auto rate = static_cast<std::uint32_t>(state.range(0));
    SquareWaveSynth synth(rate);
    std::vector<float> buffer(1024);
    std::uint64_t unit = 0;
    const auto next_frequency = [&unit] {
        const std::uint64_t point = unit++ / 6;
        return static_cast<std::uint16_t>(300 + (point * 37) % 1200);
    };
    for (auto _ : state) {
        for (std::uint32_t rendered = 0; rendered < rate; rendered += buffer.size()) {
            synth.render(buffer, next_frequency);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderSingingSecond)->Arg(48'000)->Arg(44'100)->Unit(benchmark::kMicrosecond);

// The highest pitch costs most: an edge every 0.7 samples, each a 48-tap step.
void BM_RenderHighestPitchSecond(benchmark::State& state) {
    SquareWaveSynth synth(48'000);
    std::vector<float> buffer(1024);
    for (auto _ : state) {
        for (std::uint32_t rendered = 0; rendered < 48'000; rendered += buffer.size()) {
            synth.render(buffer, [] { return std::uint16_t{32767}; });
        }
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_RenderHighestPitchSecond)->Unit(benchmark::kMicrosecond);

// A host whose clock moves only when asked to wait, running the player each unit: the
// program's and the player's sides of the queue on one thread, with no waiting in between.
class StepHost final : public Host {
public:
    explicit StepHost(Machine& machine) : machine_(machine) {}
    std::uint64_t now_units() override { return now_; }
    void wait_for_time(std::uint64_t) override {
        ++now_;
        machine_.run_tone_unit();
    }
    bool has_graphics_display() override { return false; }

private:
    Machine& machine_;
    std::uint64_t now_ = 0;
};

// One point of the singing profile once the queue is full: tone_frequency, play_tone
// (which waits out the sounding tone's 6 units) and the 0-tick pause.
void BM_SingPointWithFullQueue(benchmark::State& state) {
    Machine machine_of_run;
    const MachineBinding binding(machine_of_run);
    StepHost host(machine_of_run);
    machine().use_host(&host);
    const LorenzState points[] = {{1, 2, 3}, {-4, 5, 6.5_real}, {7.25_real, -8, 9}};
    for (int fill = 0; fill < 40; ++fill) {
        sing_point(points[fill % 3]);
    }
    std::size_t next = 0;
    for (auto _ : state) {
        sing_point(points[next]);
        next = next == 2 ? 0 : next + 1;
    }
    machine().use_host(nullptr);
}
BENCHMARK(BM_SingPointWithFullQueue);

}  // namespace
}  // namespace quorvale
