#include "host/common/real_time_host.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "device/host_contract.hpp"
#include "device/tone.hpp"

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

}  // namespace
}  // namespace quorvale
