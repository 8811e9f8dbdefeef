/*
 * Plays each chime on the headless host and compares the host's tone log with the expected
 * frequencies, lengths and start times. The log is read after wait_while_playing(), when the
 * queued tones have sounded.
 */
#include "orbit/chimes.hpp"

#include <gtest/gtest.h>

#include "../support/machine_test.hpp"
#include "device/clock.hpp"
#include "device/host_contract.hpp"
#include "device/tone.hpp"
#include "host/headless/headless_host.hpp"

namespace quorvale {
namespace {

class ChimesTest : public test_support::MachineTest {};

// The eleventh tone is ten steps from the first: 440 + 10 * 44 = 880. Starts exactly 64 units
// apart, equal to the length, mean neither gap nor overlap.
void expect_chime(const std::vector<ToneRecord>& log, int first_hz, int step_hz) {
    ASSERT_EQ(log.size(), 11u);
    for (std::size_t index = 0; index < log.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(log[index].frequency_hz, first_hz + step_hz * static_cast<int>(index));
        EXPECT_EQ(log[index].length_units, 64u);
        if (index > 0) {
            EXPECT_EQ(log[index].start_unit, log[index - 1].start_unit + 64);
        }
    }
}

TEST_F(ChimesTest, TheRisingChimeIsQueuedWithoutWaitingAndSoundsElevenTonesBackToBack) {
    rising_chime();
    // Checked before the wait below, which moves the clock on.
    EXPECT_EQ(clock_units(), 32u);  // only the player's start waits
    EXPECT_EQ(machine().tones_started(), 0u);
    wait_while_playing();
    expect_chime(host.tone_log(), 440, 44);
    EXPECT_EQ(clock_units(), 33u + 11 * 64);  // 22 ticks, about 1.21 s
}

TEST_F(ChimesTest, TheFallingChimeRunsFrom880DownTo440) {
    falling_chime();
    wait_while_playing();
    expect_chime(host.tone_log(), 880, -44);
}

}  // namespace
}  // namespace quorvale
