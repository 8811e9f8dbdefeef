/*
 * Renders a screen memory into a picture and checks single pixels of it. Tests store cells,
 * pixels, palette entries or cursor fields, call render with an elapsed time, then read the result
 * through dot for text cells or pixel for absolute positions. A store shows only after the next
 * render, so a test that changes state renders again before checking. Passing the elapsed time in
 * lets a test pick a blink phase without waiting.
 */
#include "host/common/screen_renderer.hpp"

#include <gtest/gtest.h>

#include "../support/machine_test.hpp"
#include "device/screen_memory.hpp"
#include "host/common/cp437_font.hpp"

namespace quorvale {
namespace {

constexpr std::uint32_t black = 0xFF000000;
constexpr std::uint32_t blue = 0xFF0000AA;
constexpr std::uint32_t brown = 0xFFAA5500;
constexpr std::uint32_t light_red = 0xFFFF5555;
constexpr std::uint32_t yellow = 0xFFFFFF55;
constexpr std::uint32_t white = 0xFFFFFFFF;

// Blinking characters show for 16 frames of the VGA's 70 Hz and hide for the next 16.
constexpr std::uint64_t blink_shown_ms = 0;
// At 70 Hz, 300 ms falls in frame 21, inside the hidden frames 16 to 31; twice that is frame 42,
// back among the shown frames 32 to 47.
constexpr std::uint64_t blink_hidden_ms = 300;
// The cursor shows for 8 frames and hides for 8.
constexpr std::uint64_t cursor_hidden_ms = 150;

// GoogleTest builds the fixture anew for each test, so bound_ and picture_ start fresh; within one
// test every render reuses the same picture_.
class ScreenRendererTest : public ::testing::Test {
protected:
    test_support::BoundMachine bound_;

    std::uint32_t pixel(int x, int y) const { return picture_.argb[y * picture_.width + x]; }
    // Dot (dot, line) of the text cell at (row, column), both 1-based.
    std::uint32_t dot(int row, int column, int dot_index, int line) const {
        // Cells are 9 dots wide and 16 lines high: row 3, column 5 starts at x = 4 * 9 = 36, y = 2
        // * 16 = 32.
        return pixel((column - 1) * 9 + dot_index, (row - 1) * 16 + line);
    }
    void render(std::uint64_t elapsed_ms = 0) { render_screen(screen_memory(), elapsed_ms, picture_); }

    Picture picture_;
};

TEST_F(ScreenRendererTest, TextCellsAreNineDotGlyphsInTheirColours) {
    screen_memory().store_cell(3, 5, 'A', 0x1E);  // yellow on blue
    render();
    ASSERT_EQ(picture_.width, 720);
    ASSERT_EQ(picture_.height, 400);
    for (int line = 0; line < 16; ++line) {
        // The font holds 16 bytes per character, one per line, with the leftmost dot in bit 7; 'A'
        // (65) starts at byte 1,040.
        const std::uint8_t rows = cp437_font_rows['A' * 16 + line];
        for (int index = 0; index < 8; ++index) {
            const bool lit = (rows >> (7 - index)) & 1;
            ASSERT_EQ(dot(3, 5, index, line), lit ? yellow : blue) << "line " << line << " dot " << index;
        }
        ASSERT_EQ(dot(3, 5, 8, line), blue) << "line " << line;
    }
    // The font really is code page 437: the full block fills its 8 x 16 dots.
    screen_memory().store_cell(1, 1, 0xDB, 0x07);
    render();
    for (int line = 0; line < 16; ++line) {
        for (int index = 0; index < 9; ++index) {
            ASSERT_EQ(dot(1, 1, index, line), 0xFFAAAAAA) << line << "," << index;
        }
    }
    EXPECT_EQ(dot(1, 2, 0, 0), black);
}

TEST_F(ScreenRendererTest, OnlyLineDrawingCodesRepeatTheEighthDotInTheNinth) {
    // A row of single horizontal lines joins up; a row of shaded blocks keeps its gaps.
    for (int column = 1; column <= 3; ++column) {
        screen_memory().store_cell(2, column, 0xC4, 0x0F);
        screen_memory().store_cell(4, column, 0xDB, 0x0F);
        screen_memory().store_cell(6, column, 0xB2, 0x0F);
    }
    render();
    int horizontal_line = -1;
    // Takes the lit line from the render instead of assuming its place in the glyph; if none is
    // lit, -1 remains and the assertion after the loop fails.
    for (int line = 0; line < 16 && horizontal_line < 0; ++line) {
        if (dot(2, 1, 0, line) == white) {
            horizontal_line = line;
        }
    }
    ASSERT_GE(horizontal_line, 0);
    // 27 dots span three whole cells, so x = 8, 17 and 26 are the ninth dots that must close the
    // gaps.
    for (int x = 0; x < 27; ++x) {
        EXPECT_EQ(pixel(x, 16 + horizontal_line), white) << x;
    }
    for (int line = 0; line < 16; ++line) {
        EXPECT_EQ(dot(4, 1, 8, line), white) << line;  // 0xDB lies in C0h-DFh
        EXPECT_EQ(dot(6, 1, 8, line), black) << line;  // 0xB2 does not, though its eighth dots are lit
    }
}

TEST_F(ScreenRendererTest, ColoursComeThroughThePalette) {
    screen_memory().store_cell(1, 1, ' ', 0x60);
    render();
    EXPECT_EQ(dot(1, 1, 0, 0), brown);  // colour 6 is palette value 14h, not 06h
    screen_memory().palette[6].store(0x3F);
    render();
    EXPECT_EQ(dot(1, 1, 0, 0), white);
}

TEST_F(ScreenRendererTest, BlinkingCharactersHideInTheirOffPhase) {
    // Bit 7 of the attribute asks for blinking, bits 4 to 6 give the background and the low four
    // bits the foreground.
    screen_memory().store_cell(1, 1, 0xDB, 0x8C);  // light red, blinking
    screen_memory().store_cell(1, 2, 0xDB, 0x0C);  // light red, steady
    screen_memory().store_cell(1, 3, ' ', 0x90);   // blinking on blue: the background never blinks
    render(blink_shown_ms);
    EXPECT_EQ(dot(1, 1, 3, 8), light_red);
    render(blink_hidden_ms);
    EXPECT_EQ(dot(1, 1, 3, 8), black);
    EXPECT_EQ(dot(1, 2, 3, 8), light_red);
    EXPECT_EQ(dot(1, 3, 3, 8), blue);
    render(blink_hidden_ms * 2);
    EXPECT_EQ(dot(1, 1, 3, 8), light_red);
}

TEST_F(ScreenRendererTest, TheCursorIsABlinkingUnderlineShownOnlyWhileVisible) {
    screen_memory().store_cell(2, 3, ' ', 0x1E);
    screen_memory().cursor_row.store(2);
    screen_memory().cursor_column.store(3);
    render();
    EXPECT_EQ(dot(2, 3, 0, 14), blue);

    screen_memory().cursor_visible.store(true);
    render();
    for (int index = 0; index < 9; ++index) {
        EXPECT_EQ(dot(2, 3, index, 13), yellow);
        EXPECT_EQ(dot(2, 3, index, 14), yellow);
        EXPECT_EQ(dot(2, 3, index, 15), blue);
        EXPECT_EQ(dot(2, 3, index, 12), blue);
    }
    EXPECT_EQ(dot(2, 4, 0, 13), black);
    render(cursor_hidden_ms);
    EXPECT_EQ(dot(2, 3, 0, 13), blue);
}

// A cursor phase lasts 8 / 70 s, about 114.3 ms, so 114 is still in the first phase and 115 opens
// the second; the list straddles that edge.
TEST(BlinkTiming, TheNextBlinkChangeIsTheFirstMillisecondOfTheNextPhase) {
    for (const std::uint64_t elapsed : {0u, 1u, 113u, 114u, 115u, 500u, 1000u, 123457u}) {
        SCOPED_TRACE(elapsed);
        const std::uint64_t next = next_blink_change_ms(elapsed);
        ASSERT_GT(next, elapsed);
        EXPECT_EQ(blinking_cursor_shown(next - 1), blinking_cursor_shown(elapsed));
        EXPECT_NE(blinking_cursor_shown(next), blinking_cursor_shown(elapsed));
    }
}

TEST_F(ScreenRendererTest, GraphicsModeShowsThePixelsThroughThePalette) {
    screen_memory().bios_mode.store(bios_mode_graphics);
    screen_memory().pixels[0].store(9);
    // Index 479 * 640 + 639 = 307,199 is the last pixel, which checks the row stride too.
    screen_memory().pixels[479 * 640 + 639].store(14);
    render();
    ASSERT_EQ(picture_.width, 640);
    ASSERT_EQ(picture_.height, 480);
    EXPECT_EQ(pixel(0, 0), 0xFF5555FF);
    EXPECT_EQ(pixel(639, 479), yellow);
    EXPECT_EQ(pixel(1, 0), black);
    // Pixels hold colour numbers, so a new entry 0 recolours the ones never stored to.
    screen_memory().palette[0].store(0x01);
    render();
    EXPECT_EQ(pixel(1, 0), blue);
    EXPECT_EQ(pixel(320, 240), blue);
}

TEST_F(ScreenRendererTest, ThePictureKeepsItsStorageAcrossFramesAndModes) {
    screen_memory().bios_mode.store(bios_mode_graphics);
    render();
    // The larger mode comes first: graphics needs 307,200 pixels and text 288,000, so neither
    // later render has to grow the buffer, and a changed address would mean a needless
    // reallocation.
    const std::uint32_t* storage = picture_.argb.data();
    screen_memory().bios_mode.store(bios_mode_text);
    render();
    EXPECT_EQ(picture_.width, 720);
    screen_memory().bios_mode.store(bios_mode_graphics);
    render();
    EXPECT_EQ(picture_.argb.data(), storage);
}

}  // namespace
}  // namespace quorvale
