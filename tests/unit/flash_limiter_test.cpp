/*
 * Drives a FlashLimiter with made-up millisecond times and the shared screen memory, so nothing
 * waits on a real clock. A test presents a frame, changes the screen and asks holds() whether the
 * changed frame has to wait. The limiter judges against what presented() last saw, so the order of
 * presenting and changing decides the answer.
 */
#include "host/common/flash_limiter.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../support/machine_test.hpp"
#include "device/screen_memory.hpp"

namespace quorvale {
namespace {

constexpr std::uint8_t white = 0x0F;
constexpr std::uint8_t yellow = 0x0E;

class FlashLimiterTest : public ::testing::Test {
protected:
    test_support::BoundMachine bound_;
    void SetUp() override {
        screen_memory().reset();
        screen_memory().store_cell(4, 8, 201, white);
    }
};

TEST_F(FlashLimiterTest, HoldsOnlyAColourChangeOfTheTextWithinTheCalmInterval) {
    struct Case {
        std::string change;
        std::function<void()> make;
        bool held;
    };
    // The fixture's character has attribute 15, so storing palette entry 15 recolours it without
    // touching a cell. A new character beside a new colour lets the frame through.
    const std::vector<Case> cases = {
        {"nothing", [] {}, false},
        {"a glyph's colour", [] { screen_memory().store_cell(4, 8, 201, yellow); }, true},
        {"a palette register", [] { screen_memory().palette[15].store(0x3E, std::memory_order_relaxed); }, true},
        {"a character", [] { screen_memory().store_cell(4, 8, 187, white); }, false},
        {"a character and a colour",
         [] {
             screen_memory().store_cell(4, 8, 201, yellow);
             screen_memory().store_cell(5, 8, 'x', white);
         },
         false},
        {"the cursor",
         [] {
             screen_memory().cursor_visible.store(true, std::memory_order_relaxed);
             screen_memory().cursor_row.store(9, std::memory_order_relaxed);
         },
         false},
        {"the mode", [] { screen_memory().bios_mode.store(bios_mode_graphics, std::memory_order_relaxed); }, false},
    };
    for (const Case& example : cases) {
        SCOPED_TRACE(example.change);
        // The cases share one screen memory, so the start state is put back by hand; otherwise the
        // yellow of one case would be the baseline of the next.
        SetUp();
        FlashLimiter limiter(true);
        EXPECT_FALSE(limiter.holds(screen_memory(), 1000)) << "the first frame";
        limiter.presented(screen_memory(), 1000);
        example.make();
        EXPECT_EQ(limiter.holds(screen_memory(), 1001), example.held);
        // The interval is half open: its last millisecond still holds, and the sum itself is free.
        EXPECT_EQ(limiter.holds(screen_memory(), 1000 + FlashLimiter::calm_interval_ms - 1), example.held);
        EXPECT_FALSE(limiter.holds(screen_memory(), 1000 + FlashLimiter::calm_interval_ms));
        EXPECT_EQ(limiter.release_ms(), 1000 + FlashLimiter::calm_interval_ms);
    }
}

TEST_F(FlashLimiterTest, ThePresentedColoursStartTheIntervalAndAStillScreenDoesNot) {
    FlashLimiter limiter(true);
    limiter.presented(screen_memory(), 0);
    // A frame that shows nothing new leaves the interval where it began.
    limiter.presented(screen_memory(), 300);
    screen_memory().store_cell(4, 8, 201, yellow);
    // The interval still counts from 0. Had the frame at 300 restarted it, this would hold until
    // 300 ms later.
    EXPECT_FALSE(limiter.holds(screen_memory(), FlashLimiter::calm_interval_ms));
    limiter.presented(screen_memory(), 400);
    screen_memory().store_cell(4, 8, 201, white);
    EXPECT_TRUE(limiter.holds(screen_memory(), 400 + FlashLimiter::calm_interval_ms - 1));
    EXPECT_FALSE(limiter.holds(screen_memory(), 400 + FlashLimiter::calm_interval_ms));
}

TEST_F(FlashLimiterTest, OffItNeverHolds) {
    FlashLimiter limiter;
    EXPECT_FALSE(limiter.enabled());
    limiter.presented(screen_memory(), 0);
    screen_memory().store_cell(4, 8, 201, yellow);
    EXPECT_FALSE(limiter.holds(screen_memory(), 1));
    limiter.set_enabled(true);
    // Yellow becomes the baseline here, so white at 3 is a colour change one millisecond into the
    // interval.
    limiter.presented(screen_memory(), 2);
    screen_memory().store_cell(4, 8, 201, white);
    EXPECT_TRUE(limiter.holds(screen_memory(), 3));
}

}  // namespace
}  // namespace quorvale
