/*
 * Checks the graphics screen through the shared screen memory: pixels, text cells, palette, mode
 * and cursor are read back directly after each call. The fixture supplies a headless host, and the
 * tests begin in the start-up text mode. Tests of mode changes first put recognisable leftovers in
 * place with dirty_the_text_screen, so that they can tell what a switch clears from what it keeps.
 * Errors come back from error_of as numbers, with 0 for none.
 */
#include "device/graphics_surface.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "device/host_contract.hpp"
#include "device/text_console.hpp"
#include "exact_real.hpp"
#include "host/headless/headless_host.hpp"

namespace quorvale {
namespace {

std::uint8_t pixel(int column, int row) {
    // Pixels lie row after row, so column 5 of row 0 is index 5. The caller must keep both within
    // the screen, as nothing here checks them.
    return screen_memory().pixels[row * graphics_width + column].load(std::memory_order_relaxed);
}

// Counting the whole screen shows that a call drew nothing besides the pixel a test looks at.
// Colour 0 counts as unlit.
int lit_pixel_count() {
    int count = 0;
    for (const auto& value : screen_memory().pixels) {
        count += value.load(std::memory_order_relaxed) != 0 ? 1 : 0;
    }
    return count;
}

bool every_cell_is(std::uint16_t cell) {
    for (const auto& value : screen_memory().cells) {
        if (value.load(std::memory_order_relaxed) != cell) {
            return false;
        }
    }
    return true;
}

bool palette_is_default() {
    for (int index = 0; index < 16; ++index) {
        if (screen_memory().palette[index].load(std::memory_order_relaxed) != default_palette[index]) {
            return false;
        }
    }
    return true;
}

std::uint8_t bios_mode() {
    return screen_memory().bios_mode.load(std::memory_order_relaxed);
}

// The error a call raised, or 0.
template <typename Call>
int error_of(Call call) {
    try {
        call();
    } catch (const RunTimeError& error) {
        return error.code;
    }
    return 0;
}

// The high byte is the attribute, 0x07, and the low byte is the character, 0x20, a space.
constexpr std::uint16_t light_grey_blank = 0x0720;

class GraphicsSurfaceTest : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so the machine lets go of the host while it
    // still exists.
    void TearDown() override { machine().use_host(nullptr); }

    // A text screen with something on it and console state away from its start.
    void dirty_the_text_screen() {
        // Character 0x41 under attribute 0x1E reads back from load_cell as 0x1E41, the value the
        // tests look for.
        screen_memory().store_cell(3, 7, 'A', 0x1E);
        text_console() = TextConsole{12, 40, true, 14, true, 1};
        screen_memory().cursor_visible.store(true, std::memory_order_relaxed);
        // Differs from the default, so palette_is_default fails until something resets the
        // palette.
        screen_memory().palette[0].store(0x01, std::memory_order_relaxed);
    }

    HeadlessHost host;
};

TEST_F(GraphicsSurfaceTest, PlotPointRoundsBothCoordinatesToNearestWithTiesToEven) {
    set_screen_mode(12);
    struct Case {
        Real x;
        Real y;
        int column;  // -1: nothing drawn
        int row;
    };
    // Rounding comes before the check against the screen: 639.5 ties to 640 and falls off the
    // right edge, while 478.5 ties down to row 478. -0.5 becomes 0 and is drawn, but -0.6 becomes
    // -1 and is not. A value such as 32767.4 fits sixteen bits, so it is merely off the screen and
    // raises no error.
    const Case cases[] = {
        {372.123895_real, 224.867256_real, 372, 225},
        {10.5_real, 7, 10, 7},
        {11.5_real, 7, 12, 7},
        {-0.5_real, 7, 0, 7},
        {639.49_real, 7, 639, 7},
        {7, 478.5_real, 7, 478},
        {7, 479.49_real, 7, 479},
        {7, -0.5_real, 7, 0},
        {639.5_real, 7, -1, -1},
        {7, 479.5_real, -1, -1},
        {-0.6_real, 7, -1, -1},
        {7, -0.6_real, -1, -1},
        {32767.4_real, 7, -1, -1},
        {-32768.5_real, 7, -1, -1},
        {7, -32768.5_real, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << test_support::exact(c.x) << ", " << test_support::exact(c.y));
        // Without this the pixels of earlier rows would add to the count.
        clear_graphics_surface();
        EXPECT_EQ(error_of([&] { plot_point(c.x, c.y, 9); }), 0);
        if (c.column < 0) {
            EXPECT_EQ(lit_pixel_count(), 0);
        } else {
            EXPECT_EQ(pixel(c.column, c.row), 9);
            EXPECT_EQ(lit_pixel_count(), 1);
        }
    }
}

TEST_F(GraphicsSurfaceTest, PlotPointWithACoordinateOutsideSixteenBitsIsErrorSixAndDrawsNothing) {
    set_screen_mode(12);
    const Real not_a_number = std::numeric_limits<Real>::quiet_NaN();
    const Real infinity = std::numeric_limits<Real>::infinity();
    struct Case {
        Real x;
        Real y;
    };
    // These fail in the conversion to sixteen bits, before any question of the screen's edges.
    // Either coordinate alone is enough to raise the error.
    const Case cases[] = {{32767.5_real, 7}, {7, 32767.5_real}, {-32768.6_real, 7}, {7, -32768.6_real},
                          {not_a_number, 7}, {7, -infinity},    {1e4000_real, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << test_support::exact(c.x) << ", " << test_support::exact(c.y));
        EXPECT_EQ(error_of([&] { plot_point(c.x, c.y, 9); }), error_overflow);
        EXPECT_EQ(lit_pixel_count(), 0);
    }
}

TEST_F(GraphicsSurfaceTest, PlotPointTakesTheColourNumberModuloSixteenAndReplacesThePixel) {
    set_screen_mode(12);
    plot_point(100, 100, 12);
    EXPECT_EQ(pixel(100, 100), 12);
    // The low four bits are what counts: 25 is 16 + 9 and gives 9, 16 gives 0 and so puts the
    // pixel out, and -1 has all four bits set and gives 15.
    plot_point(100, 100, 25);
    EXPECT_EQ(pixel(100, 100), 9);
    plot_point(100, 100, 16);
    EXPECT_EQ(pixel(100, 100), 0);
    plot_point(100, 100, -1);
    EXPECT_EQ(pixel(100, 100), 15);
}

TEST_F(GraphicsSurfaceTest, SwitchingToGraphicsStartsABlackPictureWithFreshState) {
    dirty_the_text_screen();
    // A leftover pixel from before the switch, which would still be lit if the switch did not
    // clear the picture.
    screen_memory().pixels[5].store(3, std::memory_order_relaxed);
    set_screen_mode(12);
    EXPECT_EQ(bios_mode(), bios_mode_graphics);
    EXPECT_TRUE(screen_memory().graphics_mode_active());
    EXPECT_EQ(lit_pixel_count(), 0);
    EXPECT_TRUE(palette_is_default());
    EXPECT_EQ(graphics_border_color(), 0);
    EXPECT_EQ(graphics_drawing_color(), 15);
    EXPECT_FALSE(screen_memory().cursor_visible.load());
    EXPECT_EQ(text_console().cursor_row, 1);
    EXPECT_EQ(text_console().cursor_column, 1);
    EXPECT_FALSE(text_console().scroll_pending);
    EXPECT_EQ(text_console().foreground, 7);
    EXPECT_EQ(text_console().background, 0);
    EXPECT_FALSE(text_console().blink);
}

TEST_F(GraphicsSurfaceTest, SwitchingToTextBlanksEveryCellAndResetsTheConsole) {
    set_screen_mode(12);
    plot_point(1, 1, 12);
    // Cells, console, cursor and palette are spoiled while graphics mode is active, so the blank
    // text screen below has to come from the switch itself.
    dirty_the_text_screen();
    set_screen_mode(0);
    EXPECT_EQ(bios_mode(), bios_mode_text);
    EXPECT_TRUE(every_cell_is(light_grey_blank));
    EXPECT_TRUE(palette_is_default());
    EXPECT_FALSE(screen_memory().cursor_visible.load());
    EXPECT_EQ(screen_memory().cursor_row.load(), 1);
    EXPECT_EQ(screen_memory().cursor_column.load(), 1);
    EXPECT_EQ(text_console().cursor_row, 1);
    EXPECT_EQ(text_console().cursor_column, 1);
    EXPECT_FALSE(text_console().scroll_pending);
    EXPECT_EQ(text_console().foreground, 7);
    EXPECT_EQ(text_console().background, 0);
}

TEST_F(GraphicsSurfaceTest, AskingForTheActiveModeClearsNothingButHidesTheCursor) {
    set_screen_mode(12);
    set_graphics_colors(3, 1);
    plot_point(5, 5, 12);
    screen_memory().cursor_visible.store(true, std::memory_order_relaxed);
    set_screen_mode(12);
    EXPECT_EQ(pixel(5, 5), 12);
    EXPECT_EQ(screen_memory().palette[0].load(), 0x01);
    // The drawing colour is the exception: it goes from 3 back to 15, while the pixel and palette
    // entry 0 stay as they were.
    EXPECT_EQ(graphics_drawing_color(), 15);
    EXPECT_FALSE(screen_memory().cursor_visible.load());

    set_screen_mode(0);
    dirty_the_text_screen();
    set_screen_mode(0);
    EXPECT_EQ(screen_memory().load_cell(3, 7), 0x1E41);
    EXPECT_EQ(text_console().cursor_row, 12);
    EXPECT_FALSE(screen_memory().cursor_visible.load());
}

TEST_F(GraphicsSurfaceTest, ModeNumbersOtherThanZeroAndTwelveAreErrorFiveAndChangeNothing) {
    // 0x12 is here as the number 18, so a mode given in that form is refused like the others.
    for (const std::int16_t mode : {-1, 1, 2, 3, 11, 13, 0x12, 32767}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(error_of([&] { set_screen_mode(mode); }), error_illegal_function_call);
        EXPECT_EQ(bios_mode(), bios_mode_start_up_text);
    }
}

TEST_F(GraphicsSurfaceTest, GraphicsModeWithoutAGraphicsDisplayIsErrorFiveAndChangesNothing) {
    // The refusal has to come before any state is touched, which is why the screen is spoiled
    // first and then found unchanged.
    host.set_graphics_display(false);
    dirty_the_text_screen();
    EXPECT_EQ(error_of([] { set_screen_mode(12); }), error_illegal_function_call);
    EXPECT_EQ(bios_mode(), bios_mode_start_up_text);
    EXPECT_EQ(screen_memory().load_cell(3, 7), 0x1E41);
    EXPECT_EQ(text_console().cursor_row, 12);
    EXPECT_TRUE(screen_memory().cursor_visible.load());
    // Text mode needs no graphics display.
    EXPECT_EQ(error_of([] { set_screen_mode(0); }), 0);
    EXPECT_EQ(bios_mode(), bios_mode_text);
}

TEST_F(GraphicsSurfaceTest, GraphicsColoursSetTheDrawingColourAndPaletteEntryZeroOnly) {
    set_screen_mode(12);
    struct Case {
        std::optional<std::int16_t> foreground;
        std::optional<std::int16_t> background;
        std::uint8_t drawing_color;
        std::uint8_t palette_zero;
    };
    // The rows build on each other, since an absent value keeps what the row before left. Row two
    // keeps drawing colour 0 from row one, and row four keeps palette entry 0x09 while 16 AND 15
    // gives colour 0. In row five, 64 AND 63 gives 0.
    const Case cases[] = {
        {0, 0, 0, 0x00},
        {std::nullopt, 1, 0, 0x01},   // blue, 00 00 AA
        {std::nullopt, 9, 0, 0x09},   // bits 0 and 3: full blue, 00 00 FF
        {16, std::nullopt, 0, 0x09},  // foreground is taken AND 15
        {-1, 64, 15, 0x00},           // background AND 63
        {7, -1, 7, 0x3F},
    };
    for (const Case& c : cases) {
        // -999 stands for an absent value in the trace.
        SCOPED_TRACE(::testing::Message() << c.foreground.value_or(-999) << " " << c.background.value_or(-999));
        set_graphics_colors(c.foreground, c.background);
        EXPECT_EQ(graphics_drawing_color(), c.drawing_color);
        EXPECT_EQ(screen_memory().palette[0].load(), c.palette_zero);
        EXPECT_EQ(graphics_border_color(), 0);
        for (int index = 1; index < 16; ++index) {
            EXPECT_EQ(screen_memory().palette[index].load(), default_palette[index]) << "entry " << index;
        }
    }
}

TEST_F(GraphicsSurfaceTest, RestoringTheStartUpModeClearsOnlyWhenTheModeDiffers) {
    dirty_the_text_screen();
    restore_start_up_display_mode();
    // The start-up mode is already active here, so restoring it must leave the screen as it was.
    EXPECT_EQ(screen_memory().load_cell(3, 7), 0x1E41);

    // Mode 0 is text as well but is not the start-up mode, so going back from it clears the screen
    // just as going back from mode 12 does.
    for (const std::int16_t mode : {0, 12}) {
        SCOPED_TRACE(mode);
        set_screen_mode(mode);
        dirty_the_text_screen();
        restore_start_up_display_mode();
        EXPECT_EQ(bios_mode(), bios_mode_start_up_text);
        EXPECT_TRUE(every_cell_is(light_grey_blank));
        EXPECT_TRUE(palette_is_default());
        EXPECT_EQ(text_console().cursor_row, 1);
        EXPECT_EQ(text_console().cursor_column, 1);
        EXPECT_EQ(text_console().foreground, 7);
    }
}

}  // namespace
}  // namespace quorvale
