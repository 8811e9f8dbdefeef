#include "host/common/square_wave_synth.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <random>
#include <span>
#include <vector>

namespace quorvale {
namespace {

constexpr std::uint32_t sample_rate_hz = 48'000;

// Renders `units` tone units of `frequency_hz` (after a silent start) at `rate`.
std::vector<float> render_tone(std::uint16_t frequency_hz, std::uint64_t units, std::uint32_t rate = sample_rate_hz) {
    SquareWaveSynth synth(rate);
    const auto samples = static_cast<std::size_t>(units * 2048 * rate / 1'193'182);
    std::vector<float> out(samples);
    synth.render(out, [&] { return frequency_hz; });
    return out;
}

// Upward zero crossings, linearly interpolated between samples.
std::vector<double> rising_crossings(const std::vector<float>& samples, std::size_t from = 0) {
    std::vector<double> crossings;
    for (std::size_t index = std::max<std::size_t>(from, 1); index < samples.size(); ++index) {
        if (samples[index - 1] < 0 && samples[index] >= 0) {
            crossings.push_back(static_cast<double>(index - 1) +
                                samples[index - 1] / (samples[index - 1] - samples[index]));
        }
    }
    return crossings;
}

double measured_frequency_hz(const std::vector<float>& samples, std::size_t from) {
    const auto crossings = rising_crossings(samples, from);
    if (crossings.size() < 2) {
        return 0;
    }
    return (crossings.size() - 1) * static_cast<double>(sample_rate_hz) / (crossings.back() - crossings.front());
}

// The amplitude of the component at `frequency_hz` (Goertzel), relative to full scale.
double amplitude_at(const std::vector<float>& samples, std::size_t from, double frequency_hz) {
    const double omega = 2 * std::numbers::pi * frequency_hz / sample_rate_hz;
    double real = 0, imaginary = 0;
    std::size_t count = 0;
    for (std::size_t index = from; index < samples.size(); ++index, ++count) {
        // A Hann window keeps the strong fundamental from leaking into the probe.
        const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * count / (samples.size() - from));
        real += window * samples[index] * std::cos(omega * count);
        imaginary -= window * samples[index] * std::sin(omega * count);
    }
    return 4 * std::hypot(real, imaginary) / count;
}

TEST(SquareWaveSynth, SoundsTheFrequencyTheTimerDivisorGives) {
    struct Case {
        std::uint16_t frequency_hz;
        double timer_hz;  // 1,193,182 / floor(1,193,182 / f)
    };
    const Case cases[] = {{37, 37.0002}, {440, 440.1262}, {880, 880.5771}, {1000, 1000.1525}, {15000, 15103.57}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.frequency_hz);
        EXPECT_NEAR(SquareWaveSynth::sounding_frequency_hz(row.frequency_hz), row.timer_hz, 0.001);
        const auto samples = render_tone(row.frequency_hz, 1000);
        // Away from the start, where the DC blocker settles.
        EXPECT_NEAR(measured_frequency_hz(samples, samples.size() / 4), row.timer_hz, row.timer_hz * 0.0005);
    }
}

TEST(SquareWaveSynth, HighPitchesCarryNoAudibleAliases) {
    // 9,000 Hz sounds at 9,039.3 Hz; a square wave drawn sample by sample would fold its
    // 5th harmonic (45,196 Hz) down to 2,803.7 Hz at a fifth of the fundamental's strength.
    const auto samples = render_tone(9000, 2000);
    const std::size_t from = samples.size() / 4;
    const double fundamental = amplitude_at(samples, from, 1'193'182.0 / 132);
    const double fifth_alias = amplitude_at(samples, from, 48'000 - 5 * 1'193'182.0 / 132);
    const double third_alias = amplitude_at(samples, from, 48'000 - 3 * 1'193'182.0 / 132);
    // The fundamental of a square wave of amplitude A is 4A / pi: the treble is neither
    // lifted nor cut.
    EXPECT_NEAR(fundamental, 4 * SquareWaveSynth::amplitude / std::numbers::pi, 0.002);
    EXPECT_LT(fifth_alias, fundamental * 1e-3);  // below -60 dB
    EXPECT_LT(third_alias, fundamental * 1e-3);  // at 20.9 kHz
}

TEST(SquareWaveSynth, ToneChangesStartsAndStopsStayWithinTheWavesOwnLevel) {
    SquareWaveSynth synth(sample_rate_hz);
    // Silence, then tones back to back, then silence: 10 units each.
    const std::uint16_t sequence[] = {0, 440, 37, 5000, 32767, 880, 880, 0, 12000, 0};
    std::uint64_t unit = 0;
    std::vector<float> out(static_cast<std::size_t>(10 * std::size(sequence) * 2048 * 48'000 / 1'193'182) + 48'000);
    synth.render(out, [&] {
        const std::uint16_t frequency_hz = sequence[std::min<std::size_t>(unit / 10, std::size(sequence) - 1)];
        ++unit;
        return frequency_hz;
    });
    float peak = 0;
    for (const float sample : out) {
        peak = std::max(peak, std::abs(sample));
    }
    // A band-limited edge overshoots by about a ninth of its height (twice the amplitude),
    // a high pitch keeps only its fundamental (4 / pi), and the DC blocker lets a 37 Hz
    // wave droop a little.
    EXPECT_LT(peak, SquareWaveSynth::amplitude * 1.4f);
    EXPECT_GT(peak, SquareWaveSynth::amplitude * 0.9f);
    // Long after the last stop the output has settled at zero.
    EXPECT_LT(std::abs(out.back()), 1e-4f);
}

TEST(SquareWaveSynth, TonesFollowOneAnotherWithoutAGapAndWithoutDirectCurrent) {
    SquareWaveSynth synth(sample_rate_hz);
    std::uint64_t unit = 0;
    // 1,000 Hz and 1,500 Hz alternating every 6 units, the singing pace.
    std::vector<float> out(sample_rate_hz * 2);
    synth.render(out, [&] { return static_cast<std::uint16_t>((unit++ / 6) % 2 == 0 ? 1000 : 1500); });
    const auto crossings = rising_crossings(out, 2400);
    ASSERT_GT(crossings.size(), 2000u);
    const double longest_period = 48'000.0 / 1000.1525;
    const double shortest_period = 48'000.0 / 1500.9;
    for (std::size_t index = 1; index < crossings.size(); ++index) {
        const double period = crossings[index] - crossings[index - 1];
        ASSERT_LT(period, longest_period + 0.05) << "a gap at sample " << crossings[index];
        ASSERT_GT(period, shortest_period - 0.05) << "a broken cycle at sample " << crossings[index];
    }
    double sum = 0;
    for (std::size_t index = 2400; index < out.size(); ++index) {
        sum += out[index];
    }
    EXPECT_LT(std::abs(sum / (out.size() - 2400)), 1e-3 * SquareWaveSynth::amplitude);
}

TEST(SquareWaveSynth, UnitBoundariesFallOnTheirExactSamplesOverALongRun) {
    for (const std::uint32_t rate : {48'000u, 44'100u}) {
        SCOPED_TRACE(rate);
        SquareWaveSynth synth(rate);
        std::minstd_rand random(3);
        std::vector<float> buffer(5000);
        std::uint64_t units = 0;
        std::uint64_t samples = 0;
        // An hour of sound in buffers of any size, checked after every buffer: the count of
        // boundaries at or before sample k is ceil(k x 1,193,182 / (2,048 x rate)).
        while (samples < std::uint64_t{rate} * 3600) {
            const std::size_t count = 1 + random() % buffer.size();
            synth.render(std::span(buffer.data(), count), [&] {
                ++units;
                return std::uint16_t{440};
            });
            samples += count;
            const std::uint64_t expected = (samples * 1'193'182 + 2048ull * rate - 1) / (2048ull * rate);
            ASSERT_EQ(units, expected) << "after " << samples << " samples";
        }
        EXPECT_EQ(synth.samples_rendered(), samples);
        EXPECT_EQ(synth.units_passed(), units);
    }
}

// A speaker switched on again starts its units at the sample asked for, and from there its
// samples depend on nothing before: two synthesisers with different pasts (a tone and its
// decay, units at other places against the samples, pieces of other sizes) render the
// same tones after their restarts at the same sample, sample for sample.
TEST(SquareWaveSynth, ARestartOnASampleDropsEverythingBeforeIt) {
    // Frequencies from the restart on, unit by unit.
    const std::vector<std::uint16_t> tones = {534, 534, 534, 534, 534, 534, 880, 880, 880, 37, 37, 0, 0, 0, 0, 0};
    struct Past {
        std::uint64_t restart_sample;
        std::uint16_t frequency_hz;  // sounded for the first units, then silence
        std::size_t piece;           // samples per render call
    };
    std::vector<std::vector<float>> afterwards;
    for (const Past past : {Past{3'200, 0, 1'024}, Past{4'000, 523, 333}, Past{2'400, 32'767, 800}}) {
        SquareWaveSynth synth(sample_rate_hz);
        std::uint64_t unit = 0;
        std::optional<std::uint64_t> restarted_unit;
        std::vector<float> all(past.restart_sample + 4'000);
        for (std::size_t at = 0; at < all.size(); at += past.piece) {
            std::span<float> piece(all.data() + at, std::min(past.piece, all.size() - at));
            synth.render(piece, [&]() -> std::uint16_t {
                ++unit;
                if (!restarted_unit) {
                    // Silent from the tenth unit on; the restart comes some units later.
                    if (synth.unit_sample() + 200 >= past.restart_sample) {
                        EXPECT_TRUE(synth.silent());
                        synth.restart_units_at(past.restart_sample);
                        restarted_unit = unit;
                        return 0;
                    }
                    return unit < 10 ? past.frequency_hz : 0;
                }
                const std::uint64_t since = unit - *restarted_unit - 1;
                if (since == 0) {
                    EXPECT_EQ(synth.unit_sample(), past.restart_sample);
                }
                return since < tones.size() ? tones[since] : 0;
            });
        }
        ASSERT_TRUE(restarted_unit);
        afterwards.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(past.restart_sample), all.end());
        // Nothing before the restart sounds after it: the first tone is there at once.
        EXPECT_TRUE(std::all_of(all.begin() + static_cast<std::ptrdiff_t>(past.restart_sample) - 10,
                                all.begin() + static_cast<std::ptrdiff_t>(past.restart_sample),
                                [](float value) { return value == 0.0f; }));
    }
    EXPECT_GT(*std::max_element(afterwards[0].begin(), afterwards[0].end()), 0.1f);
    EXPECT_EQ(afterwards[0], afterwards[1]);
    EXPECT_EQ(afterwards[0], afterwards[2]);
}

}  // namespace
}  // namespace quorvale
