// The program on a host that presents frames, as the desktop window does: the test plays
// the window, showing the screen memory whenever the program waits for its next frame. So
// each "presented frame" here is what the window would show, and the virtual clock keeps
// the run deterministic.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "device/host_contract.hpp"
#include "device/runtime.hpp"
#include "device/screen_memory.hpp"
#include "host/common/flash_limiter.hpp"
#include "host/desktop/presentation_gate.hpp"
#include "host/headless/headless_host.hpp"
#include "orbit/program.hpp"

namespace quorvale {
namespace {

constexpr auto bound = std::chrono::seconds(20);

// The headless host's virtual clock and keys, with frames through a PresentationGate.
class PresentingHost final : public Host {
public:
    std::uint64_t now_units() override { return clock.now_units(); }
    std::uint32_t start_time_of_day_ticks() override { return clock.start_time_of_day_ticks(); }
    void wait_for_time(std::uint64_t deadline_units) override { clock.wait_for_time(deadline_units); }
    void wait_for_key() override { clock.wait_for_key(); }
    void key_poll(bool idle) override {
        if (idle) {
            gate.wait_for_presentation(bound);
        }
    }
    void hold_final_report() override { clock.hold_final_report(); }

    HeadlessHost clock;
    PresentationGate gate{clock.machine()};
};

using Cells = std::array<std::uint16_t, text_columns * text_rows>;

Cells presented_cells() {
    Cells cells{};
    for (std::size_t index = 0; index < cells.size(); ++index) {
        cells[index] = screen_memory().cells[index].load(std::memory_order_relaxed);
    }
    return cells;
}

int foreground(const Cells& cells, int row, int column) {
    return (cells[(row - 1) * text_columns + (column - 1)] >> 8) & 15;
}

// The frame's pairing: one colour for the top and bottom glyph of each column, one for the
// left and right glyph of each row, the corners in column 72's colour.
bool shows_one_whole_frame(const Cells& cells) {
    for (int column = 9; column <= 72; ++column) {
        if (foreground(cells, 4, column) != foreground(cells, 19, column)) {
            return false;
        }
    }
    for (const auto& [row, column] : {std::pair{4, 8}, {19, 8}, {4, 73}, {19, 73}}) {
        if (foreground(cells, row, column) != foreground(cells, 4, 72)) {
            return false;
        }
    }
    for (int row = 5; row <= 18; ++row) {
        if (foreground(cells, row, 8) != foreground(cells, row, 73)) {
            return false;
        }
    }
    return true;
}

bool shows_text(const Cells& cells, int row, int column, std::string_view text) {
    for (std::size_t offset = 0; offset < text.size(); ++offset) {
        if ((cells[(row - 1) * text_columns + (column - 1) + offset] & 0xFF) !=
            static_cast<std::uint8_t>(text[offset])) {
            return false;
        }
    }
    return true;
}

class PresentationPacing : public ::testing::Test {
protected:
    void SetUp() override {
        program_ = std::thread([this] { exit_status_ = host_.clock.machine().run(host_, program_main); });
    }
    void TearDown() override {
        machine().request_quit();
        program_.join();
    }

    // Waits (bounded) until the program has parked after the `waits`-th time it did.
    bool program_parks(std::uint32_t waits = 0) {
        return wait_for_condition(
            [this, waits] { return host_.gate.waits_begun() > waits && host_.gate.program_waiting(); }, 20000);
    }

    // The window's frame: shows the parked program's screen and lets it go on.
    void show_frame() {
        const std::uint32_t waits = host_.gate.waits_begun();
        host_.gate.presented();
        ASSERT_TRUE(program_parks(waits));
    }

    PresentingHost host_;
    std::thread program_;
    std::atomic<int> exit_status_{-1};
};

TEST_F(PresentationPacing, EveryPresentedTitleFrameIsOneWholeRedrawInNewColours) {
    std::set<Cells> frames;
    ASSERT_TRUE(program_parks());
    for (int frame = 0; frame < 8; ++frame) {
        const Cells cells = presented_cells();
        EXPECT_TRUE(shows_one_whole_frame(cells)) << "frame " << frame << " mixes two redraws";
        frames.insert(cells);
        show_frame();
    }
    // One redraw per frame, each in new random colours.
    EXPECT_EQ(frames.size(), 8u);
}

TEST_F(PresentationPacing, AKeyIsAnsweredBeforeTheNextFrame) {
    ASSERT_TRUE(program_parks());
    show_frame();
    const std::uint32_t frames_before = host_.gate.presentations();
    std::uint32_t waits = host_.gate.waits_begun();
    host_.clock.press_key({' ', 0x39});
    // The key wakes the parked program: it leaves the title and parks again in the plane
    // menu, all before the window shows its next frame, which therefore shows the menu.
    ASSERT_TRUE(wait_for_condition([] { return shows_text(presented_cells(), 7, 10, "1 - LORENZ ORBITS XY"); }, 20000));
    ASSERT_TRUE(program_parks(waits));
    EXPECT_EQ(host_.gate.presentations(), frames_before);
    const Cells menu = presented_cells();
    EXPECT_TRUE(shows_text(menu, 12, 10, "Pik 1,2, or 3, (x to exit)"));

    // Likewise in the menu: "1" brings the sound menu within the same frame.
    waits = host_.gate.waits_begun();
    host_.clock.press_key({'1', 0x02});
    ASSERT_TRUE(
        wait_for_condition([] { return shows_text(presented_cells(), 8, 10, "0 - Sound / Delay  OFF"); }, 20000));
    ASSERT_TRUE(program_parks(waits));
    EXPECT_EQ(host_.gate.presentations(), frames_before);
}

// The window at 60 frames a second on a clock of its own, with calm flashing: a frame the
// limiter holds is not shown and does not let the program go on.
TEST_F(PresentationPacing, WithReducedMotionTheTitlesFrameTakesNewColoursAtMostThreeTimesASecond) {
    FlashLimiter limiter(true);
    const auto frame_ms = [](int frame) { return static_cast<std::uint64_t>(frame) * 1000 / 60; };
    std::vector<std::uint64_t> colour_changes;
    Cells shown{};
    int frame = 0;
    ASSERT_TRUE(program_parks());
    for (; frame < 180; ++frame) {
        if (limiter.holds(screen_memory(), frame_ms(frame))) {
            continue;
        }
        const Cells cells = presented_cells();
        EXPECT_TRUE(shows_one_whole_frame(cells)) << "frame " << frame << " mixes two redraws";
        if (cells != shown) {
            colour_changes.push_back(frame_ms(frame));
            shown = cells;
        }
        limiter.presented(screen_memory(), frame_ms(frame));
        show_frame();
    }
    // Three seconds: the frame still changes, at most three times in any second.
    EXPECT_GE(colour_changes.size(), 8u);
    for (std::size_t first = 0; first + 3 < colour_changes.size(); ++first) {
        EXPECT_GT(colour_changes[first + 3] - colour_changes[first], 1000u) << "changes from " << colour_changes[first];
    }

    // A key is answered at the next frame: the menu's new characters are never held.
    std::uint32_t waits = host_.gate.waits_begun();
    host_.clock.press_key({' ', 0x39});
    ASSERT_TRUE(program_parks(waits));
    ASSERT_TRUE(shows_text(presented_cells(), 7, 10, "1 - LORENZ ORBITS XY"));
    EXPECT_FALSE(limiter.holds(screen_memory(), frame_ms(frame)));
}

TEST_F(PresentationPacing, F1EndsAParkedProgramWithoutAFrame) {
    ASSERT_TRUE(program_parks());
    host_.clock.press_key({0, 0x3B});
    EXPECT_TRUE(wait_for_condition([this] { return exit_status_ == 0; }, 20000));
}

}  // namespace
}  // namespace quorvale
