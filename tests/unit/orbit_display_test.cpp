#include "orbit/orbit_display.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "../support/key_strokes.hpp"
#include "device/graphics_surface.hpp"
#include "device/host_contract.hpp"
#include "device/keyboard.hpp"
#include "device/runtime.hpp"
#include "exact_real.hpp"
#include "host/headless/headless_host.hpp"
#include "orbit/lorenz_stepper.hpp"
#include "orbit/random_source.hpp"

namespace quorvale {
namespace {

constexpr LorenzParameters suggested_parameters{10, 28, 2.7_real};
using namespace test_support::strokes;

using Pixel = std::pair<int, int>;

std::uint8_t pixel(int column, int row) {
    return screen_memory().pixels[row * graphics_width + column].load(std::memory_order_relaxed);
}

std::set<Pixel> lit_pixels() {
    std::set<Pixel> lit;
    for (int row = 0; row < graphics_height; ++row) {
        for (int column = 0; column < graphics_width; ++column) {
            if (pixel(column, row) != 0) {
                lit.insert({column, row});
            }
        }
    }
    return lit;
}

std::set<std::uint8_t> colours_used() {
    std::set<std::uint8_t> colours;
    for (const auto& value : screen_memory().pixels) {
        if (const auto colour = value.load(std::memory_order_relaxed); colour != 0) {
            colours.insert(colour);
        }
    }
    return colours;
}

struct DisplayRun {
    bool returned = false;
    std::optional<int> error_code;
};

// Runs the display on a thread of its own; should it not end within the bound, it is asked
// to quit (the next check point throws ProgramEnd), so a fault here fails the test instead
// of hanging it.
DisplayRun run_display_bounded(OrbitPlane plane, SoundSetting sound, const LorenzParameters& parameters) {
    DisplayRun run;
    std::atomic<bool> finished{false};
    std::thread program([&] {
        try {
            run_orbit_display(plane, sound, parameters);
            run.returned = true;
        } catch (const RunTimeError& error) {
            run.error_code = error.code;
        } catch (const ProgramEnd&) {
        }
        finished.store(true, std::memory_order_release);
    });
    if (!wait_for_condition([&] { return finished.load(std::memory_order_acquire); }, 60000)) {
        machine().request_quit();
    }
    program.join();
    return run;
}

class OrbitDisplay : public ::testing::Test {
protected:
    void SetUp() override { seed_random_unit(43200); }
    void TearDown() override { machine().use_host(nullptr); }

    HeadlessHost host;
};

TEST_F(OrbitDisplay, TheStartPointProjectsOntoTheKnownFirstPixelOfEachPlane) {
    struct Case {
        OrbitPlane plane;
        Real column;
        Real row;
        int rounded_column;
        int rounded_row;
    };
    const Case cases[] = {
        {OrbitPlane::xy, 372.123895_real, 224.867256_real, 372, 225},
        {OrbitPlane::xz, 372.123895_real, 443.58407_real, 372, 444},
        {OrbitPlane::yz, 356.41593_real, 378.008849_real, 356, 378},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.plane));
        const PixelPosition position = project(plane_projection(c.plane), lorenz_start_state());
        EXPECT_TRUE(test_support::is_near(position.column, c.column, 1e-6_real));
        EXPECT_TRUE(test_support::is_near(position.row, c.row, 1e-6_real));
        const PixelPlacement placement = place_pixel(position.column, position.row);
        EXPECT_EQ(placement.column, c.rounded_column);
        EXPECT_EQ(placement.row, c.rounded_row);
        EXPECT_TRUE(placement.on_screen);
    }
}

TEST_F(OrbitDisplay, AnEscapeWaitingBeforeTheStartReturnsInGraphicsModeWithNothingDrawn) {
    machine().deliver_key(escape);
    const DisplayRun run = run_display_bounded(OrbitPlane::xy, SoundSetting::off, suggested_parameters);
    EXPECT_TRUE(run.returned);
    EXPECT_TRUE(screen_memory().graphics_mode_active());
    EXPECT_TRUE(lit_pixels().empty());
    EXPECT_FALSE(key_waiting());
}

// One key other than Esc, then Esc: the first pass head drops the key, one pass is drawn,
// and the second pass head reads Esc. The pixels were worked out in exact rational
// arithmetic: in these two cases the pass's last point lights a pixel no other point of the
// pass lights, and the first point of the next pass a pixel the pass leaves dark, so one
// point more or less per pass changes the picture.
TEST_F(OrbitDisplay, EachKeyOtherThanEscapeLetsOneWholePassBeDrawnInOneBrightColour) {
    struct Case {
        const char* name;
        OrbitPlane plane;
        SoundSetting sound;
        KeyStroke dropped_key;
        Pixel first_point;
        Pixel last_point;
        Pixel next_pass_first_point;
        std::size_t pixels_lit;
    };
    const Case cases[] = {
        {"silent YZ, 10001 points",
         OrbitPlane::yz,
         SoundSetting::off,
         letter_a,
         {356, 378},
         {201, 186},
         {201, 185},
         2388},
        {"singing XY, 1001 points",
         OrbitPlane::xy,
         SoundSetting::on,
         arrow_up,
         {372, 225},
         {144, 345},
         {144, 343},
         945},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<Pixel> first_picture;
        // A second display of the same orbit starts again from the start point.
        for (int display = 0; display < 2; ++display) {
            // Back to text between displays, as the driver does, so each starts a new picture.
            set_screen_mode(0);
            machine().deliver_key(c.dropped_key);
            machine().deliver_key(escape);
            const DisplayRun run = run_display_bounded(c.plane, c.sound, suggested_parameters);
            ASSERT_TRUE(run.returned);
            const std::set<Pixel> picture = lit_pixels();
            EXPECT_EQ(picture.size(), c.pixels_lit);
            EXPECT_TRUE(picture.contains(c.first_point));
            EXPECT_TRUE(picture.contains(c.last_point));
            EXPECT_FALSE(picture.contains(c.next_pass_first_point));
            const std::set<std::uint8_t> colours = colours_used();
            ASSERT_EQ(colours.size(), 1u);
            EXPECT_GE(*colours.begin(), 9);
            EXPECT_LE(*colours.begin(), 15);
            if (display == 0) {
                first_picture = picture;
            } else {
                EXPECT_EQ(picture, first_picture);
            }
        }
    }
}

TEST_F(OrbitDisplay, AnOrbitThatGrowsWithoutBoundEndsInErrorSix) {
    machine().deliver_key(letter_a);
    const DisplayRun run = run_display_bounded(OrbitPlane::xy, SoundSetting::off, {10, 1e4000_real, 2.7_real});
    EXPECT_FALSE(run.returned);
    EXPECT_EQ(run.error_code, error_overflow);
    // The start point was drawn before the orbit left the 16-bit range.
    EXPECT_NE(pixel(372, 225), 0);
}

}  // namespace
}  // namespace quorvale
