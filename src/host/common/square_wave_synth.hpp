#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorvale {

// Renders the PC speaker as its timer drives it: channel 2 in mode 3, a square wave of
// divisor d = floor(1,193,182 / f), so f sounds at 1,193,182 / d Hz. Time is kept exactly in
// integers (timer clocks times the sample rate), so the tone units of 2,048 timer clocks
// fall on their true positions between samples and never drift. Every edge of the wave is
// placed at its exact sub-sample time as a band-limited step (a windowed-sinc impulse table,
// integrated), which keeps high pitches free of aliases and starts, stops and tone changes
// free of clicks; a DC blocker follows. The output lags the events by half the kernel width.
class SquareWaveSynth {
public:
    explicit SquareWaveSynth(std::uint32_t sample_rate_hz);

    // Fills `out` with samples in [-1, 1]. At every tone-unit boundary that falls inside
    // (the first at the very start) `unit_boundary()` is called and returns the frequency the
    // speaker sounds from there on: 0 for silence, else hertz as given to play_tone.
    template <typename UnitBoundary>
    void render(std::span<float> out, UnitBoundary&& unit_boundary) {
        while (!out.empty()) {
            const std::size_t count = out.size() < chunk_samples ? out.size() : chunk_samples;
            const std::uint64_t chunk_end = (next_sample_ + count) * sample_period_;
            for (;;) {
                const bool unit_first = !sounding() || next_unit_time_ <= next_edge_time_;
                const std::uint64_t event_time = unit_first ? next_unit_time_ : next_edge_time_;
                if (event_time >= chunk_end) {
                    break;
                }
                if (unit_first) {
                    change_frequency(unit_boundary());
                    next_unit_time_ = restart_pending_ ? restart_time_ : next_unit_time_ + unit_period_;
                    restart_pending_ = false;
                    ++units_;
                } else {
                    take_edge();
                }
            }
            finish_chunk(out.first(count));
            out = out.subspan(count);
        }
    }

    // Inside `unit_boundary()`: the first sample at or after the boundary being passed.
    std::uint64_t unit_sample() const { return (next_unit_time_ + sample_period_ - 1) / sample_period_; }
    // The sample in which the next unit boundary lies (outside render()).
    std::uint64_t next_unit_sample() const { return next_unit_time_ / sample_period_; }
    // Inside `unit_boundary()`, while the speaker is silent (`silent()`; the boundary's
    // frequency must be 0): the speaker starts afresh, as when it is switched on. The next
    // unit boundary is at the start of sample `sample` (at or after unit_sample()), and the
    // units follow from there; what the filters still held of earlier sounds is dropped, so
    // that the output from there on depends on the units from there on alone.
    void restart_units_at(std::uint64_t sample);
    bool silent() const { return !sounding(); }

    std::uint32_t sample_rate_hz() const { return sample_rate_hz_; }
    // Samples rendered and unit boundaries passed since construction.
    std::uint64_t samples_rendered() const { return next_sample_; }
    std::uint64_t units_passed() const { return units_; }

    // The frequency the timer really produces for `frequency_hz` (0 for silence).
    static double sounding_frequency_hz(std::uint16_t frequency_hz);

    // Peak level of the square wave before the DC blocker: a comfortable loudness.
    static constexpr float amplitude = 0.2f;

private:
    static constexpr std::size_t chunk_samples = 1024;

    bool sounding() const { return level_ != 0; }
    void change_frequency(std::uint16_t frequency_hz);
    void take_edge();
    void add_step(std::uint64_t time, double height);
    void finish_chunk(std::span<float> out);

    std::uint32_t sample_rate_hz_;
    // Time is counted in timer clocks times the sample rate, so that a sample, a timer
    // clock and a tone unit are all whole numbers of it.
    std::uint64_t sample_period_;
    std::uint64_t clock_period_;
    std::uint64_t unit_period_;
    std::uint64_t next_sample_ = 0;
    std::uint64_t units_ = 0;
    std::uint64_t next_unit_time_ = 0;
    std::uint64_t next_edge_time_ = 0;
    bool restart_pending_ = false;
    std::uint64_t restart_time_ = 0;
    // The wave: -1, 0 (silent) or +1; the divisor in effect and the one loaded at the end of
    // the current half-cycle, as the timer reloads its count in mode 3.
    int level_ = 0;
    std::uint32_t divisor_ = 0;
    std::uint32_t next_divisor_ = 0;
    std::vector<double> deltas_;  // band-limited impulses, one chunk plus the kernel's width
    double integral_ = 0;
    double blocker_input_ = 0;
    double blocker_output_ = 0;
    double blocker_pole_;
};

}  // namespace quorvale
