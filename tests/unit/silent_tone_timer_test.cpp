#include "host/desktop/silent_tone_timer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "../support/files.hpp"
#include "host/common/square_wave_synth.hpp"
#include "host/desktop/wav_writer.hpp"

namespace quorvale {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using time_point = SilentToneTimer::time_point;

// The timer starts at a moment of the clock's own, not at its epoch.
const time_point start = time_point{} + 123'456'789ns;

// When tone unit `unit` begins, from the timer's start: unit n at n x 2,048 / 1,193,182 s,
// at the first whole nanosecond that reaches it (exact for the units of these tests).
nanoseconds unit_start(std::uint64_t unit) {
    return nanoseconds((unit * 2'048'000'000'000 + 1'193'181) / 1'193'182);
}

// Units begun at `moment`.
std::uint64_t units_begun(time_point moment) {
    std::uint64_t units = 0;
    while (start + unit_start(units) <= moment) {
        ++units;
    }
    return units;
}

// Time moves only while the timer sleeps. Actions given to at() run when the clock reaches
// them, as other threads would act meanwhile; a sleep that nothing ends early ends its
// `lateness` after its deadline (a loaded machine), and a nanosecond later at least (a
// sleep for a moment past returns at once, yet the clock moves on meanwhile). The clock
// asks the timer to stop at `end`.
class VirtualClock final : public ToneTimerClock {
public:
    struct Sleep {
        time_point begun;
        time_point deadline;
        bool until_woken;
        time_point ended;
    };

    explicit VirtualClock(time_point end) : end_(end) {}

    time_point now() override { return time; }
    void sleep_until(time_point deadline, std::stop_token stop) override { pass(deadline, stop, nullptr); }
    void sleep_until_woken(time_point deadline, std::stop_token stop, const std::function<bool()>& woken) override {
        if (woken()) {
            sleeps.push_back({time, deadline, true, time});
            return;
        }
        pass(deadline, stop, &woken);
    }
    void wake() override { woken_ = true; }

    void at(time_point moment, std::function<void()> action) { actions_.emplace(moment, std::move(action)); }
    std::stop_token stop_token() const { return stop_.get_token(); }

    // The moments the timer had the processor: its start and the end of every sleep but
    // the last, which stopped it.
    std::vector<time_point> wakings() const {
        std::vector<time_point> moments{start};
        for (std::size_t index = 0; index + 1 < sleeps.size(); ++index) {
            moments.push_back(sleeps[index].ended);
        }
        return moments;
    }

    time_point time = start;
    std::function<nanoseconds(std::size_t sleep)> lateness = [](std::size_t) { return 0ns; };
    std::vector<Sleep> sleeps;

private:
    void pass(time_point deadline, std::stop_token stop, const std::function<bool()>* woken) {
        Sleep sleep{time, deadline, woken != nullptr, {}};
        const time_point waking = std::min(deadline + lateness(sleeps.size()), end_);
        while (!actions_.empty() && actions_.begin()->first <= waking) {
            time = std::max(time, actions_.begin()->first);
            const std::function<void()> action = std::move(actions_.begin()->second);
            actions_.erase(actions_.begin());
            woken_ = false;
            action();
            if (stop.stop_requested() || (woken != nullptr && woken_ && (*woken)())) {
                sleep.ended = time;
                sleeps.push_back(sleep);
                return;
            }
        }
        time = std::max(time + 1ns, waking);
        if (time >= end_) {
            stop_.request_stop();
        }
        sleep.ended = time;
        sleeps.push_back(sleep);
    }

    time_point end_;
    std::multimap<time_point, std::function<void()>> actions_;
    std::stop_source stop_;
    bool woken_ = false;
};

// A player that logs what the timer does with it. It sounds `frequency_of(unit)` while it
// plays, and stops by itself after `last_unit_played` if that is given.
class ScriptedPlayer final : public DrivenTonePlayer {
public:
    struct Ran {
        std::uint64_t unit;
        time_point at;
        bool operator==(const Ran&) const = default;
        friend std::ostream& operator<<(std::ostream& out, const Ran& ran) {
            return out << "unit " << ran.unit << " at " << (ran.at - start).count() << " ns";
        }
    };

    explicit ScriptedPlayer(const VirtualClock& clock) : clock_(clock) {}

    bool stopped() override { return is_stopped; }
    std::uint16_t run_unit() override {
        const std::uint64_t unit = ran.size() + passed;
        const std::uint16_t frequency_hz = is_stopped ? 0 : frequency_of(unit);
        ran.push_back({unit, clock_.time});
        frequencies_hz.push_back(frequency_hz);
        if (last_unit_played == unit) {
            is_stopped = true;
        }
        return frequency_hz;
    }
    void pass_units(std::uint64_t units) override { passed += units; }
    void ring() override { rings.push_back(clock_.time); }

    bool is_stopped = false;
    std::function<std::uint16_t(std::uint64_t unit)> frequency_of = [](std::uint64_t) { return std::uint16_t{0}; };
    std::optional<std::uint64_t> last_unit_played;
    std::vector<Ran> ran;
    std::vector<std::uint16_t> frequencies_hz;
    std::uint64_t passed = 0;
    std::vector<time_point> rings;

private:
    const VirtualClock& clock_;
};

// A timer on a virtual clock that runs for `length`, with a recording if given a writer.
struct TimerRun {
    explicit TimerRun(nanoseconds length, std::optional<WavWriter> writer = std::nullopt)
        : clock(start + length), recording(std::move(writer)) {}

    void run() { timer.run(clock.stop_token()); }

    VirtualClock clock;
    ScriptedPlayer player{clock};
    SpeakerRecording recording;
    SilentToneTimer timer{player, clock, recording};
};

TEST(SilentToneTimer, RunsEachUnitAtTheFirstWakingAtOrAfterItsStartAndRingsWhenUnitsRan) {
    struct Case {
        const char* what;
        nanoseconds length;
        std::function<nanoseconds(std::size_t sleep)> lateness;
    };
    const Case cases[] = {
        {"on time", 500ms, [](std::size_t) { return 0ns; }},
        {"late by varying amounts", 500ms,
         [](std::size_t sleep) {
             constexpr nanoseconds pattern[] = {0ns, 3ms, 40ms, 0ns, 700us, 1ns, 1'716'418ns};
             return pattern[sleep % std::size(pattern)];
         }},
        // Unit 1,193,182 begins at 2,048 s exactly: the timer, stalled, wakes a nanosecond
        // before it, catches up, and runs it at 2,048 s.
        {"stalled until a nanosecond before 2,048 s", 2048s + 10ms,
         [](std::size_t sleep) { return sleep == 0 ? 2048s - unit_start(1) - 1ns : 0ns; }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        TimerRun run(test.length);
        run.clock.lateness = test.lateness;
        run.player.frequency_of = [](std::uint64_t) { return std::uint16_t{440}; };
        run.run();

        const std::vector<time_point> wakings = run.clock.wakings();
        ASSERT_EQ(run.player.ran.size(), units_begun(wakings.back()));
        EXPECT_EQ(run.player.passed, 0u);
        for (const ScriptedPlayer::Ran& ran : run.player.ran) {
            const auto first = std::lower_bound(wakings.begin(), wakings.end(), start + unit_start(ran.unit));
            ASSERT_NE(first, wakings.end());
            ASSERT_EQ(ran.at, *first) << "unit " << ran.unit << " ran " << (ran.at - start).count() << " ns in";
        }
        // One ring at every waking at which units ran.
        std::vector<time_point> ran_at;
        for (const ScriptedPlayer::Ran& ran : run.player.ran) {
            if (ran_at.empty() || ran_at.back() != ran.at) {
                ran_at.push_back(ran.at);
            }
        }
        EXPECT_EQ(run.player.rings, ran_at);
    }
}

TEST(SilentToneTimer, SleepsWhileThePlayerIsStoppedUntilTheProgramWaitsForTime) {
    struct Case {
        const char* what;
        bool player_starts;
        bool program_waits_for_time;
    };
    const Case cases[] = {
        {"nothing happens", false, false},
        {"the program waits for time", false, true},
        {"the program waits for time and starts the player", true, true},
        // The program always waits for time first; without it the timer sleeps its bound.
        {"the player starts with no wait for time", true, false},
    };
    const time_point meanwhile = start + 250ms;
    const time_point end = start + 1s;
    const auto first_unit_after = [](time_point moment) { return units_begun(moment); };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        TimerRun run(end - start);
        run.player.is_stopped = true;
        run.clock.at(meanwhile, [&run, test] {
            if (test.player_starts) {
                run.player.is_stopped = false;
            }
            if (test.program_waits_for_time) {
                run.timer.keep_time();
            }
        });
        run.run();

        // Not a unit lost nor run twice: those slept through are passed.
        EXPECT_EQ(run.player.ran.size() + run.player.passed, units_begun(end));
        ASSERT_FALSE(run.player.ran.empty());
        EXPECT_EQ(run.player.ran.front(), (ScriptedPlayer::Ran{0, start}));
        const auto park = std::find_if(run.clock.sleeps.begin(), run.clock.sleeps.end(),
                                       [&](const VirtualClock::Sleep& sleep) { return sleep.ended >= meanwhile; });
        ASSERT_NE(park, run.clock.sleeps.end());
        // Before, the timer only slept, two ticks at a time.
        for (auto sleep = run.clock.sleeps.begin(); sleep != std::next(park); ++sleep) {
            EXPECT_TRUE(sleep->until_woken);
            EXPECT_EQ(sleep->deadline - sleep->begun, SilentToneTimer::longest_park);
        }
        std::vector<ScriptedPlayer::Ran> after;
        std::copy_if(run.player.ran.begin(), run.player.ran.end(), std::back_inserter(after),
                     [&](const ScriptedPlayer::Ran& ran) { return ran.at > start; });
        if (!test.player_starts && !test.program_waits_for_time) {
            EXPECT_TRUE(after.empty());
            continue;
        }
        EXPECT_EQ(park->ended, test.program_waits_for_time ? meanwhile : park->deadline);
        // From the waking on, the timer ticks: every unit at its start; for the program's
        // wait alone, until two ticks have passed, and then it sleeps again.
        const std::uint64_t first = first_unit_after(park->ended);
        const std::uint64_t last = test.player_starts
                                       ? units_begun(end) - 1
                                       : first_unit_after(meanwhile + SilentToneTimer::awake_after_wait - 1ns);
        std::vector<ScriptedPlayer::Ran> expected;
        for (std::uint64_t unit = first; unit <= last; ++unit) {
            expected.push_back({unit, start + unit_start(unit)});
        }
        EXPECT_EQ(after, expected);
        if (!test.player_starts) {
            const auto next =
                std::find_if(run.clock.sleeps.begin(), run.clock.sleeps.end(),
                             [&](const VirtualClock::Sleep& sleep) { return sleep.begun >= expected.back().at; });
            ASSERT_NE(next, run.clock.sleeps.end());
            EXPECT_TRUE(next->until_woken);
            EXPECT_EQ(next->begun, expected.back().at);
        }
    }
}

TEST(SteadyToneTimerClock, AWakeThatFindsItsConditionOrAStopEndsASleepOnAnotherThread) {
    // A sleep far longer than the bound of the test: only the wake or the stop ends it.
    constexpr auto bound = 30s;
    for (const bool by_stop : {false, true}) {
        SCOPED_TRACE(by_stop ? "stop" : "wake");
        SteadyToneTimerClock clock;
        std::atomic<bool> condition{false};
        std::atomic<bool> done{false};
        const auto began = std::chrono::steady_clock::now();
        std::jthread sleeper([&](std::stop_token stop) {
            if (by_stop) {
                clock.sleep_until(clock.now() + 2 * bound, stop);
            } else {
                clock.sleep_until_woken(clock.now() + 2 * bound, stop, [&] { return condition.load(); });
            }
            done = true;
        });
        if (by_stop) {
            sleeper.request_stop();
        } else {
            condition = true;
            clock.wake();
        }
        while (!done && std::chrono::steady_clock::now() - began < bound) {
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_TRUE(done);
        if (!done) {
            sleeper.request_stop();  // lets the thread end, so the test fails instead of hanging
        }
    }
}

// The samples of a WAV file as WavWriter writes it: little-endian floats after 58 bytes.
std::vector<float> wav_samples(const std::string& path) {
    const std::vector<unsigned char> bytes = test_support::file_bytes(path);
    std::vector<float> samples;
    for (std::size_t offset = 58; offset + 4 <= bytes.size(); offset += 4) {
        samples.push_back(test_support::float_at(bytes, offset));
    }
    return samples;
}

class SilentToneTimerRecording : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temporary_.made()) << "cannot make a folder under /tmp"; }
    test_support::TemporaryFolder temporary_{"timer"};
    const std::string& folder_ = temporary_.path();
};

TEST_F(SilentToneTimerRecording, RendersTheSamplesOfTheUnitsAtThePaceTheyAreTimed) {
    constexpr std::uint32_t rate_hz = 48'000;
    constexpr nanoseconds sample = nanoseconds(1'000'000'000 / rate_hz);
    struct Case {
        const char* what;
        nanoseconds largest_lateness;
        std::function<nanoseconds(std::size_t sleep)> lateness;
    };
    const Case cases[] = {
        {"on time", 0ns, [](std::size_t) { return 0ns; }},
        {"late by varying amounts", 15ms,
         [](std::size_t sleep) {
             constexpr nanoseconds pattern[] = {0ns, 2ms, 0ns, 15ms, 300us, 1ns};
             return pattern[sleep % std::size(pattern)];
         }},
    };
    // The player sounds a new pitch every 9 units, stops after unit 300 and is started
    // again, by a program that waits for time, while the timer sleeps.
    const time_point restart = start + 900ms;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const std::string path = folder_ + "/song.wav";
        std::string error;
        std::optional<WavWriter> writer = WavWriter::create(path, error);
        ASSERT_TRUE(writer) << error;
        TimerRun run(1500ms, std::move(writer));
        run.recording.begin(rate_hz);
        ASSERT_TRUE(run.recording.commit(error)) << error;
        run.clock.lateness = test.lateness;
        run.player.frequency_of = [](std::uint64_t unit) {
            return static_cast<std::uint16_t>(500 + 40 * (unit / 9 % 7));
        };
        run.player.last_unit_played = 300;
        run.clock.at(restart, [&run] {
            run.player.is_stopped = false;
            run.timer.keep_time();
        });
        run.run();
        run.recording.finish();

        // The timer slept from the stop to the restart.
        ASSERT_TRUE(
            std::any_of(run.clock.sleeps.begin(), run.clock.sleeps.end(),
                        [&](const VirtualClock::Sleep& sleep) { return sleep.until_woken && sleep.ended == restart; }));
        // The copy holds the samples of the units the player ran, with the pitches it gave,
        // as one rendering of them all at once would: the samples begun by the last waking,
        // and a tail for the end of the last tone.
        const std::vector<time_point> wakings = run.clock.wakings();
        const auto samples_begun = [](time_point moment) {
            return static_cast<std::uint64_t>((moment - start) / 1us) * rate_hz / 1'000'000;
        };
        const std::vector<float> recorded = wav_samples(path);
        ASSERT_EQ(recorded.size(), samples_begun(wakings.back()) + SilentToneTimer::recording_tail_samples);
        SquareWaveSynth synth(rate_hz);
        std::vector<float> expected(recorded.size());
        std::size_t unit = 0;
        synth.render(expected,
                     [&] { return unit < run.player.frequencies_hz.size() ? run.player.frequencies_hz[unit++] : 0; });
        EXPECT_EQ(unit, run.player.frequencies_hz.size());
        EXPECT_EQ(synth.units_passed(), run.player.frequencies_hz.size());
        for (std::size_t index = 0; index < recorded.size(); ++index) {
            ASSERT_EQ(recorded[index], expected[index]) << "sample " << index;
        }
        // Every unit ran with the sample that holds its start: no more than a sample before
        // it, and no later than a sample and the clock's lateness after it; those slept
        // through ran when the timer woke (at its bound of two ticks, or at the restart),
        // and the tail's at the stop.
        std::vector<time_point> park_ends;
        for (const VirtualClock::Sleep& sleep : run.clock.sleeps) {
            if (sleep.until_woken) {
                park_ends.push_back(sleep.ended);
            }
        }
        for (const ScriptedPlayer::Ran& ran : run.player.ran) {
            const time_point unit_time = start + unit_start(ran.unit);
            if (ran.at == run.clock.time) {
                continue;
            }
            if (std::find(park_ends.begin(), park_ends.end(), ran.at) != park_ends.end()) {
                EXPECT_LE(unit_time, ran.at + sample) << "unit " << ran.unit;
                continue;
            }
            EXPECT_GE(ran.at, unit_time - sample) << "unit " << ran.unit;
            EXPECT_LE(ran.at, unit_time + sample + 1us + test.largest_lateness) << "unit " << ran.unit;
        }
        EXPECT_EQ(run.player.passed, 0u) << "a recording renders the units slept through";
    }
}

}  // namespace
}  // namespace quorvale
