#include "device/tone.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "../support/machine_test.hpp"
#include "device/clock.hpp"
#include "device/host_contract.hpp"
#include "device/runtime.hpp"
#include "exact_real.hpp"
#include "host/headless/headless_host.hpp"

namespace quorvale {
namespace {

using test_support::error_code_of;

// The tone service on the headless host's virtual clock, driven from the test thread: every
// wait inside play_tone moves the clock one tone unit and runs the player once.
class ToneTest : public test_support::MachineTest {
protected:
    void run_until_stopped() {
        for (int unit = 0; unit < 100'000 && machine().tone_player_state() != PlayerState::stopped; ++unit) {
            host.wait_for_time(clock_units() + 1);
        }
        ASSERT_EQ(machine().tone_player_state(), PlayerState::stopped);
    }
};

TEST_F(ToneTest, LengthsAreRoundedToWholeUnitsTiesToEvenAndAtLeastOne) {
    struct Case {
        std::int16_t frequency_hz;
        Real duration_ticks;
        std::uint64_t length_units;
    };
    const Case cases[] = {
        {440, 2, 64},                              // a chime tone
        {534, widen(0.2f), 6},                     // 6.4000001 units
        {440, 0.046875_real, 2},                   // 1.5 units
        {440, 0.078125_real, 2},                   // 2.5 units
        {440, 0.015625_real, 1},                   // 0.5 units, rounded to 0, raised to 1
        {1000, widen(0.01), 1},                    // 0.32 units
        {37, 1, 32},                               // the lowest frequency is played
        {32767, 1, 32},                            // and the highest
        {440, 67'108'863.96875_real, 2147483647},  // 2^26 - 1/32 ticks: the longest tone
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(testing::Message() << row.frequency_hz << " Hz for " << test_support::exact(row.duration_ticks));
        HeadlessHost fresh;
        play_tone(row.frequency_hz, row.duration_ticks);
        if (row.length_units > 1'000'000) {
            // Too long to run out: it must be sounding with nothing else queued.
            fresh.wait_for_time(clock_units() + 1);
            EXPECT_EQ(machine().speaker_frequency_hz(), row.frequency_hz);
            EXPECT_EQ(machine().tone_player_state(), PlayerState::playing);
            continue;
        }
        while (machine().tone_player_state() == PlayerState::playing) {
            fresh.wait_for_time(clock_units() + 1);
        }
        const auto log = fresh.tone_log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].frequency_hz, static_cast<std::uint16_t>(row.frequency_hz));
        EXPECT_EQ(log[0].length_units, row.length_units);
    }
    machine().use_host(&host);
}

TEST_F(ToneTest, AfterSilenceTheFirstToneWaitsForTheTickAndStartsOneUnitLater) {
    run_to(5);
    play_tone(440, 2);
    EXPECT_EQ(clock_units(), 32u);
    EXPECT_EQ(machine().tone_player_state(), PlayerState::playing);
    EXPECT_EQ(machine().speaker_frequency_hz(), 0);
    play_tone(484, 2);  // the player is started: no further wait
    EXPECT_EQ(clock_units(), 32u);
    run_until_stopped();
    const auto log = host.tone_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].start_unit, 33u);
    EXPECT_EQ(log[1].start_unit, 33u + 64);  // back to back, no gap, no overlap
    EXPECT_EQ(log[1].length_units, 64u);
}

TEST_F(ToneTest, ThirtyTwoTonesWaitBesideTheSoundingOneAndTheNextCallWaitsForRoom) {
    play_tone(440, 2);  // call 1: waits for the tick at unit 32
    run_to(33);         // its tone sounds
    ASSERT_EQ(machine().speaker_frequency_hz(), 440);
    for (int call = 2; call <= 33; ++call) {
        play_tone(static_cast<std::int16_t>(400 + call), 1);
        ASSERT_EQ(clock_units(), 33u) << "call " << call << " waited";
    }
    play_tone(999, 1);  // call 34: room only when the first tone ends at unit 97
    EXPECT_EQ(clock_units(), 97u);
    EXPECT_EQ(machine().speaker_frequency_hz(), 402);
    run_until_stopped();
    const auto log = host.tone_log();
    ASSERT_EQ(log.size(), 34u);
    for (std::size_t index = 1; index < log.size(); ++index) {
        EXPECT_EQ(log[index].start_unit, log[index - 1].start_unit + log[index - 1].length_units);
    }
    EXPECT_EQ(log.back().frequency_hz, 999);
}

TEST_F(ToneTest, DurationZeroStopsAtTheNextTickAndDropsTheWaitingTones) {
    // Stopped already: returns at once, and the frequency is not looked at.
    EXPECT_EQ(error_code_of([] { play_tone(-5, 0); }), 0);
    EXPECT_EQ(clock_units(), 0u);

    play_tone(440, 2);
    play_tone(484, 2);
    play_tone(528, 2);
    run_to(40);
    ASSERT_EQ(machine().speaker_frequency_hz(), 440);
    play_tone(0, 0);
    EXPECT_EQ(clock_units(), 64u);
    EXPECT_EQ(machine().tone_player_state(), PlayerState::stopped);
    EXPECT_EQ(machine().speaker_frequency_hz(), 0);
    run_to(400);
    EXPECT_EQ(machine().tones_started(), 1u);

    // The queue's content does not survive the stop; the next tone starts afresh.
    play_tone(600, 1);
    EXPECT_EQ(clock_units(), 416u);
    run_until_stopped();
    const auto log = host.tone_log();
    ASSERT_EQ(log.size(), 2u);
    // The log sees the silence at the first unit after the stop at 64.
    EXPECT_EQ(log[0].length_units, 65u - 33);
    EXPECT_EQ(log[1].frequency_hz, 600);
    EXPECT_EQ(log[1].start_unit, 417u);
}

TEST_F(ToneTest, AnIdlePlayerStopsAtTheSecondTickAfterItFellSilent) {
    struct Case {
        std::uint32_t length_units;
        std::uint64_t idle_from_unit;
        std::uint64_t stopped_at_unit;
    };
    // The tone starts at unit 33; it ends on, just before and just after a tick boundary.
    const Case cases[] = {{31, 64, 128}, {30, 63, 96}, {32, 65, 128}, {64, 97, 160}};
    for (const Case& row : cases) {
        SCOPED_TRACE(testing::Message() << row.length_units << " units");
        HeadlessHost fresh;
        play_tone(440, static_cast<Real>(row.length_units) / 32);
        while (clock_units() < row.idle_from_unit - 1) {
            fresh.wait_for_time(clock_units() + 1);
        }
        EXPECT_EQ(machine().tone_player_state(), PlayerState::playing);
        fresh.wait_for_time(clock_units() + 1);
        EXPECT_EQ(machine().tone_player_state(), PlayerState::idle);
        EXPECT_EQ(machine().speaker_frequency_hz(), 0);
        while (clock_units() < row.stopped_at_unit - 1) {
            fresh.wait_for_time(clock_units() + 1);
        }
        EXPECT_EQ(machine().tone_player_state(), PlayerState::idle);
        fresh.wait_for_time(clock_units() + 1);
        EXPECT_EQ(machine().tone_player_state(), PlayerState::stopped);
    }
    machine().use_host(&host);
}

TEST_F(ToneTest, AToneQueuedWhileIdleStartsAtTheNextUnitWithoutATickWait) {
    play_tone(440, 1);  // sounds from 33 to 65, idle from 65
    run_to(70);
    ASSERT_EQ(machine().tone_player_state(), PlayerState::idle);
    play_tone(880, 1);
    EXPECT_EQ(clock_units(), 70u);
    run_to(71);
    EXPECT_EQ(machine().speaker_frequency_hz(), 880);
}

TEST_F(ToneTest, RefusedArgumentsQueueNothingAndLeaveTheQueuedTonesPlaying) {
    struct Case {
        std::int16_t frequency_hz;
        Real duration_ticks;
        int error_code;
    };
    const Case cases[] = {
        {36, 1, 5},
        {-5, 1, 5},
        {-32768, 1, 5},
        {440, -1, 5},
        {440, -0.0001_real, 5},
        {440, 67'108'865, 5},
        {440, std::numeric_limits<Real>::infinity(), 5},
        {440, 67'108'864, 6},              // 2^31 units do not fit 32 bits
        {440, 67'108'863.984375_real, 6},  // 2^26 - 1/64: rounds up to 2^31
        {440, std::numeric_limits<Real>::quiet_NaN(), 6},
        {36, -1, 5},          // the duration is looked at first
        {36, 67'108'864, 5},  // and the frequency before the length
    };
    play_tone(440, 2);
    for (const Case& row : cases) {
        SCOPED_TRACE(testing::Message() << row.frequency_hz << " Hz for " << test_support::exact(row.duration_ticks));
        const std::uint64_t before = clock_units();
        EXPECT_EQ(error_code_of([&] { play_tone(row.frequency_hz, row.duration_ticks); }), row.error_code);
        EXPECT_EQ(clock_units(), before);
    }
    run_until_stopped();
    const auto log = host.tone_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].length_units, 64u);
}

TEST_F(ToneTest, WaitWhilePlayingEndsWithTheLastToneAndStopWaitsForTheTick) {
    play_tone(440, 1);
    play_tone(484, 1);
    wait_while_playing();
    EXPECT_EQ(clock_units(), 33u + 64);
    EXPECT_EQ(machine().tone_player_state(), PlayerState::idle);
    stop_tone_player();
    EXPECT_EQ(clock_units(), 128u);
    EXPECT_EQ(machine().tone_player_state(), PlayerState::stopped);
    // Nothing to wait for once stopped.
    wait_while_playing();
    stop_tone_player();
    EXPECT_EQ(clock_units(), 128u);
}

TEST_F(ToneTest, SilencingFromOutsideIsImmediateAndAQuitEndsEveryWait) {
    play_tone(440, 2);
    run_to(40);
    silence_tone_player();
    EXPECT_EQ(clock_units(), 40u);
    EXPECT_EQ(machine().tone_player_state(), PlayerState::stopped);
    EXPECT_EQ(machine().speaker_frequency_hz(), 0);

    machine().request_quit();
    EXPECT_THROW(play_tone(440, 1), ProgramEnd);  // the wait for the tick
    EXPECT_EQ(clock_units(), 40u);
}

// A host whose clock is moved by a player thread of its own, as the audio callback or the
// silent timer moves it: the program thread and the player really run side by side.
class PlayerThreadHost final : public Host {
public:
    std::uint64_t now_units() override { return now_.load(std::memory_order_acquire); }
    void wait_for_time(std::uint64_t deadline_units) override {
        const std::uint32_t seen = machine().doorbell().value();
        if (now_units() < deadline_units) {
            machine().doorbell().wait(seen, std::chrono::milliseconds(1));
        }
    }
    bool has_graphics_display() override { return false; }

    void start() {
        player_ = std::jthread([this](std::stop_token stop) {
            std::uint64_t seen = machine().tones_started();
            while (!stop.stop_requested()) {
                machine().run_tone_unit();
                const std::uint64_t started = machine().tones_started();
                if (started != seen) {
                    seen = started;
                    started_frequencies_.push_back(machine().speaker_frequency_hz());
                }
                now_.fetch_add(1, std::memory_order_acq_rel);
                machine().doorbell().ring();
                std::this_thread::yield();
            }
        });
    }
    std::vector<std::uint16_t> stop() {
        player_.request_stop();
        player_.join();
        return started_frequencies_;
    }

private:
    std::atomic<std::uint64_t> now_{0};
    std::jthread player_;
    std::vector<std::uint16_t> started_frequencies_;  // the player thread's own until joined
};

class ThreadedToneTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine().use_host(&host);
        host.start();
    }
    void TearDown() override { machine().use_host(nullptr); }
    test_support::BoundMachine bound_;
    PlayerThreadHost host;
};

TEST_F(ThreadedToneTest, EveryQueuedToneIsPlayedOnceInOrderAcrossIdleTimeOuts) {
    std::minstd_rand random(7);
    std::vector<std::uint16_t> queued;
    for (int index = 0; index < 3000; ++index) {
        const auto frequency_hz = static_cast<std::int16_t>(37 + index);
        play_tone(frequency_hz, static_cast<Real>(1 + random() % 3) / 32);
        queued.push_back(static_cast<std::uint16_t>(frequency_hz));
        if (random() % 64 == 0) {
            // Let the queue run dry and the player stop, or nearly: the next tone races the
            // idle time-out.
            const std::uint64_t until = clock_units() + random() % 160;
            while (clock_units() < until) {
                host.wait_for_time(until);
            }
        }
    }
    wait_while_playing();
    stop_tone_player();
    EXPECT_EQ(machine().tone_player_state(), PlayerState::stopped);
    EXPECT_EQ(host.stop(), queued);
}

TEST_F(ThreadedToneTest, StopsDropWaitingTonesButNeverRepeatOrReorderOne) {
    std::minstd_rand random(11);
    std::size_t stops = 0;
    for (int index = 0; index < 2000; ++index) {
        play_tone(static_cast<std::int16_t>(37 + index), static_cast<Real>(1 + random() % 4) / 32);
        if (random() % 50 == 0) {
            play_tone(0, 0);
            ++stops;
            EXPECT_EQ(machine().tone_player_state(), PlayerState::stopped);
        }
    }
    wait_while_playing();
    const auto started = host.stop();
    std::uint16_t last = 0;
    std::size_t sounded = 0;
    for (const std::uint16_t frequency_hz : started) {
        if (frequency_hz == 0) {
            continue;  // a stop silenced it before the log read it
        }
        EXPECT_GT(frequency_hz, last);
        last = frequency_hz;
        ++sounded;
    }
    // A stop drops at most the 32 waiting tones; every other tone was started.
    EXPECT_GE(started.size() + stops * 32, 2000u);
    EXPECT_GT(sounded, 0u);
}

}  // namespace
}  // namespace quorvale
