#include "host/common/square_wave_synth.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "device/clock.hpp"

namespace quorvale {

namespace {

// The band-limited step: the running integral of a Kaiser-windowed sinc, 44 samples wide,
// with its cut-off at 0.44 of the sample rate, so the stop band (about -80 dB) starts just
// below half the sample rate and nothing folds back audibly. The table holds, for
// `kernel_phases` sub-sample offsets of an edge (plus one row for interpolating up to a
// whole sample), the step's sample-to-sample differences over `kernel_taps` samples: added
// into the delta buffer and summed by the output's integrator, they give exactly the
// samples of the band-limited step (summing samples of the impulse instead would lift the
// treble by x / sin x), and each row adds up to one, so every step settles at its height.
constexpr std::size_t kernel_taps = 48;
constexpr std::size_t kernel_phases = 64;
constexpr double kernel_cutoff = 0.44;  // of the sample rate
constexpr int kernel_half_width = kernel_taps / 2 - 2;
constexpr double kaiser_beta = 8.0;
// The DC blocker's corner, far enough below the lowest tone (37 Hz) that its square wave
// keeps its shape.
constexpr double blocker_corner_hz = 2.0;

using KernelRow = std::array<double, kernel_taps>;

// The modified Bessel function of the first kind of order 0, which shapes the Kaiser window,
// by its power series: the sum of ((x/2)^k / k!)^2. For the window's arguments (0 to 8) the
// terms fall below the sum's last bit within 40 terms. Not every C++ library offers
// std::cyl_bessel_i (the one of the WebAssembly build does not).
double bessel_i0(double x) {
    const double half = x / 2;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 64 && term > sum * 1e-17; ++k) {
        term *= (half / k) * (half / k);
        sum += term;
    }
    return sum;
}

// Built once, at the first synthesiser, and only read after: the same for every rate.
const std::array<KernelRow, kernel_phases + 1>& step_table() {
    static const auto table = [] {
        // The step on a fine grid, 16 points per table phase, by the trapezoid rule.
        constexpr int grid_per_sample = kernel_phases * 16;
        constexpr int grid_points = 2 * kernel_half_width * grid_per_sample + 1;
        std::vector<double> step(grid_points, 0.0);
        const double window_norm = bessel_i0(kaiser_beta);
        auto impulse = [&](double t) {
            const double x = 2 * kernel_cutoff * t;
            const double sinc = x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            const double ratio = std::min(1.0, std::abs(t) / kernel_half_width);
            return sinc * bessel_i0(kaiser_beta * std::sqrt(1 - ratio * ratio)) / window_norm;
        };
        double previous = impulse(-kernel_half_width);
        for (int point = 1; point < grid_points; ++point) {
            const double value = impulse(static_cast<double>(point) / grid_per_sample - kernel_half_width);
            step[point] = step[point - 1] + (previous + value) / 2;
            previous = value;
        }
        const double total = step.back();
        // The step at time t (in samples from the edge), 0 before and 1 after the kernel.
        auto step_at = [&](int t_in_phases) {
            const int point = (t_in_phases + kernel_half_width * static_cast<int>(kernel_phases)) * 16;
            if (point <= 0) {
                return 0.0;
            }
            if (point >= grid_points - 1) {
                return 1.0;
            }
            return step[point] / total;
        };
        std::array<KernelRow, kernel_phases + 1> rows{};
        for (std::size_t phase = 0; phase <= kernel_phases; ++phase) {
            for (std::size_t tap = 0; tap < kernel_taps; ++tap) {
                // Tap `tap` lies (tap - kernel_taps / 2) samples after the edge's sample,
                // less the edge's offset within it.
                const int t =
                    (static_cast<int>(tap) - static_cast<int>(kernel_taps / 2)) * static_cast<int>(kernel_phases) -
                    static_cast<int>(phase);
                rows[phase][tap] = step_at(t) - step_at(t - static_cast<int>(kernel_phases));
            }
        }
        return rows;
    }();
    return table;
}

std::uint32_t timer_divisor(std::uint16_t frequency_hz) {
    if (frequency_hz == 0) {
        return 0;
    }
    // A count of 0 means 65,536 to the timer, its longest period.
    return std::min<std::uint32_t>(timer_input_hz / frequency_hz, 65'536);
}

// Mode 3: the output is high for the first half of the count (the larger half when odd).
std::uint32_t high_clocks(std::uint32_t divisor) {
    return (divisor + 1) / 2;
}
std::uint32_t low_clocks(std::uint32_t divisor) {
    return divisor / 2;
}

}  // namespace

SquareWaveSynth::SquareWaveSynth(std::uint32_t sample_rate_hz)
    : sample_rate_hz_(sample_rate_hz),
      sample_period_(timer_input_hz),
      clock_period_(sample_rate_hz),
      unit_period_(static_cast<std::uint64_t>(timer_clocks_per_unit) * sample_rate_hz),
      deltas_(chunk_samples + kernel_taps, 0.0),
      blocker_pole_(1.0 - 2.0 * std::numbers::pi * blocker_corner_hz / sample_rate_hz) {
    step_table();
}

double SquareWaveSynth::sounding_frequency_hz(std::uint16_t frequency_hz) {
    const std::uint32_t divisor = timer_divisor(frequency_hz);
    return divisor == 0 ? 0.0 : static_cast<double>(timer_input_hz) / divisor;
}

void SquareWaveSynth::change_frequency(std::uint16_t frequency_hz) {
    const std::uint32_t divisor = timer_divisor(frequency_hz);
    if (divisor == 0) {
        if (sounding()) {
            add_step(next_unit_time_, -level_ * static_cast<double>(amplitude));
            level_ = 0;
        }
        divisor_ = 0;
        next_divisor_ = 0;
        return;
    }
    if (!sounding()) {
        divisor_ = divisor;
        next_divisor_ = 0;
        level_ = 1;
        add_step(next_unit_time_, amplitude);
        next_edge_time_ = next_unit_time_ + high_clocks(divisor) * clock_period_;
        return;
    }
    // A new count written while the wave runs is loaded at the end of the current
    // half-cycle, so the wave changes pitch without a broken cycle.
    next_divisor_ = divisor;
}

void SquareWaveSynth::restart_units_at(std::uint64_t sample) {
    restart_pending_ = true;
    restart_time_ = std::max(sample * sample_period_, next_unit_time_);
    divisor_ = 0;
    next_divisor_ = 0;
    level_ = 0;
    std::fill(deltas_.begin(), deltas_.end(), 0.0);
    integral_ = 0;
    blocker_input_ = 0;
    blocker_output_ = 0;
}

void SquareWaveSynth::take_edge() {
    if (next_divisor_ != 0) {
        divisor_ = next_divisor_;
        next_divisor_ = 0;
    }
    level_ = -level_;
    add_step(next_edge_time_, 2.0 * level_ * static_cast<double>(amplitude));
    next_edge_time_ += (level_ > 0 ? high_clocks(divisor_) : low_clocks(divisor_)) * clock_period_;
}

void SquareWaveSynth::add_step(std::uint64_t time, double height) {
    const std::uint64_t since_chunk = time - next_sample_ * sample_period_;
    const std::size_t base = static_cast<std::size_t>(since_chunk / sample_period_);
    const double phase =
        static_cast<double>(since_chunk % sample_period_) / static_cast<double>(sample_period_) * kernel_phases;
    const std::size_t row = std::min(static_cast<std::size_t>(phase), kernel_phases - 1);
    const double weight = phase - static_cast<double>(row);
    const KernelRow& before = step_table()[row];
    const KernelRow& after = step_table()[row + 1];
    double* target = deltas_.data() + base;
    for (std::size_t tap = 0; tap < kernel_taps; ++tap) {
        target[tap] += height * (before[tap] + weight * (after[tap] - before[tap]));
    }
}

void SquareWaveSynth::finish_chunk(std::span<float> out) {
    const std::size_t count = out.size();
    for (std::size_t index = 0; index < count; ++index) {
        integral_ += deltas_[index];
        double output = integral_ - blocker_input_ + blocker_pole_ * blocker_output_;
        blocker_input_ = integral_;
        if (std::abs(output) < 1e-20) {
            output = 0;  // no denormals in the blocker's long tail
        }
        blocker_output_ = output;
        out[index] = static_cast<float>(std::clamp(output, -1.0, 1.0));
    }
    std::copy(deltas_.begin() + count, deltas_.begin() + count + kernel_taps, deltas_.begin());
    std::fill(deltas_.begin() + kernel_taps, deltas_.end(), 0.0);
    next_sample_ += count;
}

}  // namespace quorvale
