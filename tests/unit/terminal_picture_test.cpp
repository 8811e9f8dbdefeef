#include "host/terminal/terminal_picture.hpp"

#include <gtest/gtest.h>

#include <string>

#include "device/screen_memory.hpp"

namespace quorvale {
namespace {

TEST(TerminalColours, the_pc_colours_are_the_terminals_in_its_own_order_through_the_palette) {
    // Black, blue, green, cyan, red, magenta, brown, light grey, then the bright ones.
    const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int colour = 0; colour < 16; ++colour) {
        EXPECT_EQ(terminal_colour_of_palette_value(default_palette[colour]), expected[colour]) << colour;
    }
}

class TextScreenWriterTest : public testing::Test {
protected:
    ScreenMemory screen_;
    TextScreenWriter writer_;
    std::string out_;
};

TEST_F(TextScreenWriterTest, the_first_write_is_the_whole_screen_and_then_only_changed_cells_are_written) {
    writer_.resize(80, 25);
    ASSERT_TRUE(writer_.write(screen_, out_));
    EXPECT_EQ(out_.rfind("\x1b[?25l\x1b[0m\x1b[2J", 0), 0u);
    EXPECT_EQ(out_.find("\x1b[0;37;40m"), out_.find("\x1b[1;1H") + 6) << "light grey on black from the first cell";
    out_.clear();
    EXPECT_FALSE(writer_.write(screen_, out_));
    EXPECT_EQ(out_, "");

    // Row 3, column 5: the note glyph 0Eh, bright red blinking on blue.
    screen_.store_cell(3, 5, 0x0E, 0x80 | 0x10 | 0x0C);
    ASSERT_TRUE(writer_.write(screen_, out_));
    EXPECT_EQ(out_, "\x1b[3;5H\x1b[0;5;91;44m\xe2\x99\xab\x1b[0m");
}

TEST_F(TextScreenWriterTest, code_page_437_is_written_as_unicode_and_code_0_as_a_blank) {
    writer_.resize(80, 25);
    writer_.write(screen_, out_);
    out_.clear();
    screen_.store_cell(1, 1, 0xC9, 0x07);
    screen_.store_cell(1, 2, 0xCD, 0x07);
    screen_.store_cell(1, 3, 0x00, 0x07);
    screen_.store_cell(1, 4, 0x01, 0x07);
    screen_.store_cell(1, 5, 0xE3, 0x07);
    ASSERT_TRUE(writer_.write(screen_, out_));
    EXPECT_EQ(out_, "\x1b[1;1H\x1b[0;37;40m\xe2\x95\x94\xe2\x95\x90 \xe2\x98\xba\xcf\x80\x1b[0m");
}

TEST_F(TextScreenWriterTest, the_screen_is_centred_and_the_cursor_follows_the_programs) {
    writer_.resize(100, 31);
    EXPECT_EQ(writer_.first_row(), 4);
    EXPECT_EQ(writer_.first_column(), 11);
    writer_.write(screen_, out_);
    out_.clear();
    screen_.cursor_row = 10;
    screen_.cursor_column = 53;
    screen_.cursor_visible = true;
    ASSERT_TRUE(writer_.write(screen_, out_));
    EXPECT_EQ(out_, "\x1b[13;63H\x1b[?25h");
    out_.clear();
    screen_.cursor_visible = false;
    ASSERT_TRUE(writer_.write(screen_, out_));
    EXPECT_EQ(out_, "\x1b[?25l");
}

TEST(BrailleLayout, the_picture_takes_the_largest_four_to_three_area_centred) {
    struct Case {
        int columns, rows, cell_width, cell_height;
        BrailleLayout expected;
    };
    const Case cases[] = {
        // Cells of unknown size count as 1 x 2: 67 x 25 cells are 134 x 100 dots.
        {80, 25, 0, 0, {1, 7, 67, 25}},
        {80, 25, 8, 16, {1, 7, 67, 25}},
        // A wide terminal: full height; a tall one: full width.
        {200, 50, 8, 16, {1, 34, 133, 50}},
        {80, 60, 8, 16, {16, 1, 80, 30}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(std::to_string(entry.columns) + " x " + std::to_string(entry.rows));
        const BrailleLayout layout = braille_layout(entry.columns, entry.rows, entry.cell_width, entry.cell_height);
        EXPECT_EQ(layout.first_row, entry.expected.first_row);
        EXPECT_EQ(layout.first_column, entry.expected.first_column);
        EXPECT_EQ(layout.columns, entry.expected.columns);
        EXPECT_EQ(layout.rows, entry.expected.rows);
    }
}

TEST(BrailleWriter, a_lit_pixel_lights_its_dot_in_its_cell_in_the_colour_of_most_of_the_cells_pixels) {
    ScreenMemory screen;
    screen.bios_mode = bios_mode_graphics;
    BrailleWriter writer;
    writer.resize(80, 25, 0, 0);
    std::string out;
    ASSERT_TRUE(writer.write(screen, out));
    EXPECT_EQ(out, "\x1b[?25l\x1b[0;40m\x1b[2J\x1b[0m") << "a black picture: cleared, nothing drawn";
    out.clear();
    EXPECT_FALSE(writer.write(screen, out));

    // The top left pixel is the first cell's top left dot; the bottom right pixel the last
    // cell's bottom right dot. Two pixels of 12 outvote one of 9 in the first cell.
    screen.pixels[0] = 12;
    screen.pixels[1] = 12;
    screen.pixels[2] = 9;
    screen.pixels[graphics_width * graphics_height - 1] = 10;
    ASSERT_TRUE(writer.write(screen, out));
    EXPECT_EQ(out, "\x1b[1;7H\x1b[0;91;40m\xe2\xa0\x81\x1b[25;73H\x1b[0;92;40m\xe2\xa2\x80\x1b[0m");
}

TEST(BrailleWriter, on_the_linux_console_a_cell_is_two_half_blocks) {
    ScreenMemory screen;
    screen.bios_mode = bios_mode_graphics;
    BrailleWriter writer;
    writer.use_half_blocks(true);
    writer.resize(80, 25, 0, 0);
    std::string out;
    writer.write(screen, out);
    out.clear();
    // 67 x 25 cells of 1 x 2 dots: a dot is 640 / 67 pixels wide, 480 / 50 tall. Row 470
    // is the last cell row's upper dot, row 479 its lower one.
    screen.pixels[0] = 15;
    screen.pixels[470 * graphics_width] = 15;
    screen.pixels[479 * graphics_width] = 15;
    screen.pixels[479 * graphics_width + 639] = 15;
    ASSERT_TRUE(writer.write(screen, out));
    EXPECT_EQ(out, "\x1b[1;7H\x1b[0;97;40m\u2580\x1b[25;7H\u2588\x1b[25;73H\u2584\x1b[0m");
}

TEST(SixelWriter, the_picture_is_sent_whole_once_then_only_its_changed_pixels_over_what_is_there) {
    ScreenMemory screen;
    screen.bios_mode = bios_mode_graphics;
    SixelWriter writer;
    writer.place(2, 3);
    std::string out;
    ASSERT_TRUE(writer.write(screen, out));
    // Every pixel, in colour 0 (black), in runs of 640 a band, 80 bands.
    EXPECT_EQ(out.rfind("\x1b[?25l\x1b[0m\x1b[2J\x1b[2;3H\x1bP0;1;0q#0;2;0;0;0#0!640~-#0!640~-", 0), 0u);
    EXPECT_EQ(out.substr(out.size() - 2), "\x1b\\");
    out.clear();
    EXPECT_FALSE(writer.write(screen, out));

    // White at (1, 0) and (1, 7): the first band's second sixel, bit 0; the second band's,
    // bit 1.
    screen.pixels[1] = 15;
    screen.pixels[7 * graphics_width + 1] = 15;
    ASSERT_TRUE(writer.write(screen, out));
    EXPECT_EQ(out, "\x1b[2;3H\x1bP0;1;0q#15;2;100;100;100#15?@-#15?A\x1b\\");
}

}  // namespace
}  // namespace quorvale
