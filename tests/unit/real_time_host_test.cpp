#include "host/desktop/real_time_host.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device/host_contract.hpp"
#include "device/machine_core.hpp"
#include "device/tone.hpp"
#include "host/desktop/presentation_pacer.hpp"

namespace quorvale {
namespace {

std::atomic<bool> program_ran{false};

// Two clock ticks of tone, then the orderly end, which waits until it has sounded.
void chime_and_end() {
    program_ran = true;
    play_tone(440, 2);
}

using Duty = std::function<void(RealTimeHost&)>;

const std::vector<std::pair<std::string, Duty>> duties = {
    {"tones", [](RealTimeHost& host) { host.drive_tones_silently(); }},
    {"keys", [](RealTimeHost& host) { host.keys_delivered_by_host(); }},
    {"idle polls", [](RealTimeHost& host) { host.idle_polls_paced_by_clock(std::chrono::milliseconds(10)); }},
    {"quit on signals", [](RealTimeHost& host) { host.signals_handled_by_host(); }},
};

TEST(RealTimeHost, a_host_that_leaves_out_a_required_duty_is_refused_before_the_program_runs) {
    for (std::size_t skipped = 0; skipped < duties.size(); ++skipped) {
        SCOPED_TRACE("without " + duties[skipped].first);
        Machine machine;
        MachineBinding binding(machine);
        RealTimeHost host(machine);
        for (std::size_t index = 0; index < duties.size(); ++index) {
            if (index != skipped) {
                duties[index].second(host);
            }
        }
        EXPECT_EQ(host.missing_duties(), std::vector<std::string>{duties[skipped].first});
        program_ran = false;
        EXPECT_EQ(host.run(chime_and_end), 1);
        EXPECT_FALSE(program_ran);
    }
}

TEST(RealTimeHost, a_host_with_every_duty_runs_the_program_and_its_silent_timer_sounds_the_tones_out) {
    Machine machine;
    MachineBinding binding(machine);
    RealTimeHost host(machine);
    for (const auto& duty : duties) {
        duty.second(host);
    }
    EXPECT_TRUE(host.missing_duties().empty());
    program_ran = false;
    EXPECT_EQ(host.run(chime_and_end), 0);
    EXPECT_TRUE(program_ran);
    EXPECT_EQ(machine.tones_started(), 1u);
    // Two ticks are 64 tone units; the player runs at least those before the end lets go.
    EXPECT_GE(host.silent_units_driven(), 64u);
}

// The presenting thread of a model host on a virtual clock: each wait for events lasts as
// long as it may, unless the script's one event comes first; each frame shows nothing new
// (so the pacer comes to rest) and may end the program. No cursor blinks.
class ScriptedPresenting final : public PresentingThread, public PacingClock, public ParkingGate {
public:
    // The binding (a member below) is in force by the time the body runs.
    ScriptedPresenting() { screen_memory().cursor_visible.store(false); }

    // The loop, until the program ends or the quit's grace is over.
    bool run() { return host.present_until_finished(finished, pacer, *this, *this); }

    time_point now() override { return now_; }
    void sleep_for(std::chrono::nanoseconds length) override { now_ += length; }
    bool program_waiting() const override { return false; }
    std::uint32_t waits_begun() const override { return 0; }
    void presented() override {}

    bool wait_for_events(std::chrono::nanoseconds longest) override {
        if (event_at && *event_at > now_ && *event_at <= now_ + longest) {
            now_ = *event_at;
            event_at.reset();
            return true;
        }
        now_ += longest;
        return false;
    }
    void present_frame() override {
        frames.push_back(now_ - start);
        pacer.end_frame(*this, false, false, false);
        if (end_at && now_ >= *end_at) {
            finished.store(true);
        }
    }

    Machine machine;
    MachineBinding binding{machine};
    RealTimeHost host{machine};
    PresentationPacer pacer;
    std::atomic<bool> finished{false};
    const time_point start{};
    std::optional<time_point> event_at;
    std::optional<time_point> end_at;
    std::vector<std::chrono::nanoseconds> frames;

private:
    time_point now_{};
};

TEST(RealTimeHost, the_presenting_loop_shows_frames_at_the_pacers_times_and_gives_a_quit_its_grace) {
    using namespace std::chrono_literals;
    constexpr auto frame = PresentationPacer::frame_period;
    {
        SCOPED_TRACE("frames at the display's rate, then resting, until the program ends");
        ScriptedPresenting thread;
        thread.end_at = thread.start + 5 * frame + 2 * PresentationPacer::resting_frame_period;
        EXPECT_TRUE(thread.run());
        const std::vector<std::chrono::nanoseconds> expected = {
            0 * frame, 1 * frame, 2 * frame, 3 * frame, 4 * frame, 5 * frame, 5 * frame + 50ms, 5 * frame + 100ms};
        EXPECT_EQ(thread.frames, expected);
    }
    {
        SCOPED_TRACE("an event brings the next frame to one display frame away");
        ScriptedPresenting thread;
        const auto event = 5 * frame + 51ms;
        thread.event_at = thread.start + event;
        thread.end_at = thread.start + event + frame;
        EXPECT_TRUE(thread.run());
        ASSERT_FALSE(thread.frames.empty());
        EXPECT_EQ(thread.frames.back(), event + frame);
    }
    {
        SCOPED_TRACE("a quit the program never answers");
        ScriptedPresenting thread;
        thread.machine.request_quit();
        EXPECT_FALSE(thread.run());
        EXPECT_GE(thread.now() - thread.start, RealTimeHost::quit_grace);
        // It looks at the deadline after each wait, which lasts until the next frame at most.
        EXPECT_LE(thread.now() - thread.start, RealTimeHost::quit_grace + PresentationPacer::resting_frame_period);
        EXPECT_FALSE(thread.frames.empty());  // the picture is kept up meanwhile
    }
    {
        SCOPED_TRACE("a quit the program answers within the grace");
        ScriptedPresenting thread;
        thread.end_at = thread.start + 1s;
        thread.machine.request_quit();
        EXPECT_TRUE(thread.run());
    }
}

}  // namespace
}  // namespace quorvale
