/*
 * These tests position the cursor, print text, end lines, set colours and clear the screen, then
 * read the result back from the console's own state and from the cells in screen memory. Both are
 * reached through global accessors, so each test starts from the screen its fixture has just
 * cleared. Much of the checking concerns the scroll that falls due when text fills the last column
 * of row 24 or 25: it stays pending until later output carries it out, or a successful locate or a
 * clear drops it.
 */
#include "device/text_console.hpp"

#include <gtest/gtest.h>

#include <string>

#include "../support/machine_test.hpp"
#include "../support/text_screen.hpp"
#include "device/graphics_surface.hpp"
#include "device/host_contract.hpp"
#include "device/screen_memory.hpp"
#include "host/headless/headless_host.hpp"

namespace quorvale {
namespace {

using test_support::error_code_of;
using test_support::row_text;

// A cell holds its character code in the low byte and its attribute in the high one: 0x1E20 is a
// space with attribute 0x1E.
std::uint8_t code_at(int row, int column) {
    return static_cast<std::uint8_t>(screen_memory().load_cell(row, column) & 0xFF);
}
std::uint8_t attribute_at(int row, int column) {
    return static_cast<std::uint8_t>(screen_memory().load_cell(row, column) >> 8);
}

const std::string blank_row(text_columns, ' ');

class TextConsoleTest : public test_support::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        clear_screen();
    }

    // Marks every row with its own letter in column 1, so that a scroll shows where each went.
    static void mark_rows() {
        // Rows 1 to 25 get 'A' to 'Y'. A single letter in column 1 stays clear of column 80, so
        // marking wraps nothing and leaves no scroll pending.
        for (int row = 1; row <= text_rows; ++row) {
            locate(static_cast<std::int16_t>(row), 1);
            print_text(std::string(1, static_cast<char>('A' + row - 1)));
        }
    }
    static char mark_of(int row) { return static_cast<char>(code_at(row, 1)); }

    // The cursor is held twice, in the console and in screen memory, and the two must agree after
    // every operation.
    static void expect_cursor(int row, int column) {
        EXPECT_EQ(text_console().cursor_row, row);
        EXPECT_EQ(text_console().cursor_column, column);
        EXPECT_EQ(screen_memory().cursor_row.load(), row);
        EXPECT_EQ(screen_memory().cursor_column.load(), column);
    }
};

TEST_F(TextConsoleTest, PrintLineAtRow23Column80WrapsAndTheLineEndScrollsRowsOneTo24) {
    mark_rows();
    locate(23, 80);
    // The x fills column 80 and wraps to row 24, so the line end has to scroll: x moves up to row
    // 22 and the 'X' mark of row 24 to row 23. Row 25 lies outside the scrolled area.
    print_line("x");
    expect_cursor(24, 1);
    EXPECT_FALSE(text_console().scroll_pending);
    EXPECT_EQ(mark_of(1), 'B');
    EXPECT_EQ(mark_of(22), 'W');
    EXPECT_EQ(code_at(22, 80), 'x');
    EXPECT_EQ(mark_of(23), 'X');
    EXPECT_EQ(row_text(24), blank_row);
    EXPECT_EQ(mark_of(25), 'Y');
}

TEST_F(TextConsoleTest, PrintLineAtRow22Column80EndsOnRow24WithoutScrolling) {
    mark_rows();
    locate(22, 80);
    // Wrapping gives row 23 and the line end row 24, which is reached but not passed, so nothing
    // moves.
    print_line("x");
    expect_cursor(24, 1);
    EXPECT_EQ(mark_of(1), 'A');
    EXPECT_EQ(code_at(22, 80), 'x');
}

TEST_F(TextConsoleTest, TextEndingInColumn80OfRow24LeavesTheScrollPending) {
    mark_rows();
    locate(24, 80);
    print_text("x");
    EXPECT_TRUE(text_console().scroll_pending);
    // The cursor already reads row 24, column 1, although no row has moved yet.
    expect_cursor(24, 1);
    EXPECT_EQ(mark_of(1), 'A');
    EXPECT_EQ(code_at(24, 80), 'x');
}

TEST_F(TextConsoleTest, LocateDropsAPendingScroll) {
    mark_rows();
    locate(24, 80);
    print_text("x");
    locate(3, 5);
    print_text("y");
    EXPECT_FALSE(text_console().scroll_pending);
    EXPECT_EQ(mark_of(1), 'A');
    EXPECT_EQ(code_at(3, 5), 'y');
    EXPECT_EQ(code_at(24, 80), 'x');
}

TEST_F(TextConsoleTest, LineEndAfterAPendingScrollScrollsTwice) {
    mark_rows();
    locate(24, 80);
    print_text("x");
    // The pending scroll comes first, then the line end's own, so row 1 shows 'C' and the x rises
    // from row 24 to row 22.
    line_end();
    expect_cursor(24, 1);
    EXPECT_FALSE(text_console().scroll_pending);
    EXPECT_EQ(mark_of(1), 'C');
    EXPECT_EQ(code_at(22, 80), 'x');
    EXPECT_EQ(row_text(23), blank_row);
    EXPECT_EQ(row_text(24), blank_row);
    EXPECT_EQ(mark_of(25), 'Y');
}

TEST_F(TextConsoleTest, ThePendingScrollHappensJustBeforeTheNextByte) {
    mark_rows();
    locate(24, 80);
    print_text("x");
    // With the scroll pending the fit rule counts from column 1, so 80 bytes need no line end.
    const std::string full_row(80, 'z');
    print_text(full_row);
    // Only the first scroll has happened. The 80 bytes fill row 24 again and leave a second one
    // pending.
    EXPECT_EQ(mark_of(1), 'B');
    EXPECT_EQ(code_at(23, 80), 'x');
    EXPECT_EQ(row_text(24), full_row);
    EXPECT_TRUE(text_console().scroll_pending);
    expect_cursor(24, 1);
}

TEST_F(TextConsoleTest, Row25IsWrittenButNeverScrolls) {
    mark_rows();
    locate(25, 79);
    print_text("pq");
    // Passing column 80 of row 25 leads back to row 24 with a scroll pending, and the r then moves
    // rows 1 to 24 only.
    expect_cursor(24, 1);
    EXPECT_TRUE(text_console().scroll_pending);
    print_text("r");
    EXPECT_EQ(mark_of(1), 'B');
    EXPECT_EQ(code_at(24, 1), 'r');
    EXPECT_EQ(code_at(25, 79), 'p');
    EXPECT_EQ(code_at(25, 80), 'q');
    EXPECT_EQ(mark_of(25), 'Y');

    locate(25, 10);
    line_end();
    expect_cursor(24, 1);
    EXPECT_EQ(mark_of(1), 'C');
    EXPECT_EQ(code_at(25, 80), 'q');
}

TEST_F(TextConsoleTest, TheFitRuleMovesATextThatFitsOneRowButNotALongerOne) {
    const std::string eighty(80, 'a');
    locate(5, 2);
    // From column 2 only 79 columns remain, but 80 bytes fit a whole row, so the text moves to row
    // 6 and its end wraps to row 7.
    print_text(eighty);
    EXPECT_EQ(row_text(5), blank_row);
    EXPECT_EQ(row_text(6), eighty);
    expect_cursor(7, 1);

    clear_screen();
    const std::string eighty_one = std::string(79, 'b') + "cd";
    locate(5, 2);
    // No single row can hold 81 bytes, so the text starts where the cursor is: 79 go in columns 2
    // to 80 and "cd" on the next row.
    print_text(eighty_one);
    EXPECT_EQ(row_text(5), " " + std::string(79, 'b'));
    EXPECT_EQ(row_text(6).substr(0, 3), "cd ");
    expect_cursor(6, 3);

    // A text that fits in the rest of the row stays on it.
    locate(8, 71);
    print_text("0123456789");
    EXPECT_EQ(row_text(8).substr(70), "0123456789");
    expect_cursor(9, 1);
}

TEST_F(TextConsoleTest, EmptyTextsWriteNothing) {
    locate(24, 80);
    print_text("x");
    // An empty text must not set off the pending scroll, whereas an empty print_line still ends
    // its line.
    print_text("");
    EXPECT_TRUE(text_console().scroll_pending);

    locate(5, 7);
    print_line("");
    expect_cursor(6, 1);
    EXPECT_EQ(row_text(5), blank_row);
}

TEST_F(TextConsoleTest, ControlCodesAreGlyphsThatAdvanceOneColumn) {
    locate(3, 1);
    // The list of characters keeps the zero byte in the string; building it from a plain literal
    // would stop there.
    const std::string codes{'\r', '\n', '\0', '\x07', '\x08', '\x7f', '\x1b', '\t'};
    print_text(codes);
    EXPECT_EQ(row_text(3).substr(0, codes.size()), codes);
    expect_cursor(3, static_cast<int>(codes.size()) + 1);
}

TEST_F(TextConsoleTest, LocateAcceptsTheScreenAndRefusesEverythingOutsideIt) {
    locate(25, 80);
    expect_cursor(25, 80);
    locate(1, 1);
    expect_cursor(1, 1);

    locate(24, 80);
    print_text("x");  // leaves a scroll pending, which a refused locate must not drop
    const std::pair<std::int16_t, std::int16_t> refused[] = {{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-1, -1}, {32767, 1}};
    for (const auto& [row, column] : refused) {
        EXPECT_EQ(error_code_of([&] { locate(row, column); }), error_illegal_function_call)
            << "row " << row << " column " << column;
        expect_cursor(24, 1);
        EXPECT_TRUE(text_console().scroll_pending);
    }
}

TEST_F(TextConsoleTest, SetColorsSelectsBlinkAndTakesTheBackgroundModuloEight) {
    // 28 is 16 + 12: colour 12 with the blink bit 0x80, giving 0x8C. Background 9 modulo 8 is 1,
    // which adds 0x10.
    set_colors(28);
    EXPECT_EQ(current_attribute(), 0x8C);  // light red, blinking, on black
    set_colors(std::nullopt, 9);
    EXPECT_EQ(current_attribute(), 0x9C);  // the blue background; foreground and blink kept
    set_colors(14, 0);
    EXPECT_EQ(current_attribute(), 0x0E);
    set_colors(16, 15);
    EXPECT_EQ(current_attribute(), 0xF0);

    locate(2, 2);
    print_text("a");
    set_colors(31, 7);
    print_text("b");
    // Cells keep the colours they were written with.
    EXPECT_EQ(attribute_at(2, 2), 0xF0);
    EXPECT_EQ(attribute_at(2, 3), 0xFF);
}

TEST_F(TextConsoleTest, SetColorsRefusesOutOfRangeValuesAfterApplyingAGoodForeground) {
    set_colors(10, 1);
    const std::pair<std::optional<std::int16_t>, std::optional<std::int16_t>> refused[] = {
        {32, std::nullopt}, {-1, std::nullopt}, {32, 2}, {std::nullopt, 16}, {std::nullopt, -1}};
    for (const auto& [foreground, background] : refused) {
        EXPECT_EQ(error_code_of([&] { set_colors(foreground, background); }), error_illegal_function_call);
        EXPECT_EQ(current_attribute(), 0x1A);
    }
    // The foreground is applied before the background is checked, so 20 (blink plus 4) stays in
    // force though 16 is refused.
    EXPECT_EQ(error_code_of([] { set_colors(20, 16); }), error_illegal_function_call);
    EXPECT_EQ(current_attribute(), 0x94);  // red blinking, the blue background unchanged
}

TEST_F(TextConsoleTest, ClearScreenBlanksInTheCurrentColoursAndHomesTheCursor) {
    mark_rows();
    set_colors(14, 9);
    locate(24, 80);
    print_text("x");
    clear_screen();
    expect_cursor(1, 1);
    EXPECT_FALSE(text_console().scroll_pending);
    for (int row = 1; row <= text_rows; ++row) {
        for (int column = 1; column <= text_columns; ++column) {
            // Colours 14 and 9 make attribute 0x1E, and 0x20 is the space.
            ASSERT_EQ(screen_memory().load_cell(row, column), 0x1E20) << row << "," << column;
        }
    }
    EXPECT_EQ(current_attribute(), 0x1E);
}

TEST_F(TextConsoleTest, AScrollBlanksRow24InTheCurrentColoursAndMovesCellsWithTheirOwn) {
    set_colors(12, 2);
    locate(2, 1);
    print_text("m");
    set_colors(7, 4);
    locate(24, 1);
    line_end();
    // The m keeps the 0x2C it was written with as it moves up, while the new row 24 takes the
    // current 0x47.
    EXPECT_EQ(screen_memory().load_cell(1, 1), 0x2C00 | 'm');
    for (int column = 1; column <= text_columns; ++column) {
        ASSERT_EQ(screen_memory().load_cell(24, column), 0x4720) << column;
    }
}

TEST_F(TextConsoleTest, InGraphicsModeClearScreenHomesTheCursorAndSetColorsChecksNoRange) {
    mark_rows();
    screen_memory().bios_mode.store(bios_mode_graphics);
    locate(24, 80);
    print_text("x");
    clear_screen();
    expect_cursor(1, 1);
    EXPECT_FALSE(text_console().scroll_pending);
    EXPECT_EQ(mark_of(1), 'A');  // the text cells are not the picture
    // Zero means no error was raised: values refused in text mode pass here, and the attribute
    // stays as it was.
    EXPECT_EQ(error_code_of([] { set_colors(-1, 100); }), 0);
    EXPECT_EQ(current_attribute(), 0x07);
}

}  // namespace
}  // namespace quorvale
