/*
 * Drives read_number with key strokes and checks the number it returns, the cells it leaves on the
 * screen and where the cursor ends. The fixture's tests call it directly, so each must queue an
 * Enter or the call would go on waiting for keys. The later tests run it through ProgramRun on a
 * HeadlessHost, press keys while it waits, and read entry_result once the run has finished.
 */
#include "device/numeric_entry.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/key_strokes.hpp"
#include "../support/machine_test.hpp"
#include "device/host_contract.hpp"
#include "device/keyboard.hpp"
#include "device/runtime.hpp"
#include "device/screen_memory.hpp"
#include "device/text_console.hpp"
#include "host/headless/headless_host.hpp"

namespace quorvale {
namespace {

using namespace test_support::strokes;

KeyStroke character(char code) {
    return KeyStroke{static_cast<std::uint8_t>(code), 0};
}

// The low byte of a cell is its character; the high byte, dropped here, holds the colours.
std::uint8_t code_at(int row, int column) {
    return static_cast<std::uint8_t>(screen_memory().load_cell(row, column) & 0xFF);
}

// Offsets are added to the column alone, so the span must stay within one row; text that wraps is
// read with one call per row.
std::string text_at(int row, int column, int length) {
    std::string text;
    for (int offset = 0; offset < length; ++offset) {
        text += static_cast<char>(code_at(row, column + offset));
    }
    return text;
}

// Keys are queued before the entry starts, so read_number runs on the test thread and
// takes them as typed-ahead keys.
class NumericEntryTest : public test_support::MachineTest {
protected:
    // The tests expect blanks around the entry, so each starts from a cleared screen.
    void SetUp() override {
        MachineTest::SetUp();
        clear_screen();
    }

    static void type(std::string_view text) {
        for (const char code : text) {
            machine().deliver_key(character(code));
        }
    }
    static void press(KeyStroke stroke) { machine().deliver_key(stroke); }
};

TEST_F(NumericEntryTest, ThePromptIsFollowedByAQuestionMarkAndTheEchoAndEndsWithALineEnd) {
    const std::string prompt = "Enter a value for Prandtl Number (try 10) ";
    ASSERT_EQ(prompt.size(), 42u);
    // Foreground 11 and background 1 make the colour byte 0x1B checked below.
    set_colors(11, 1);
    locate(10, 10);
    type("10");
    press(enter);
    EXPECT_EQ(read_number(prompt), 10.0_real);
    EXPECT_EQ(text_at(10, 10, 42), prompt);
    // The prompt fills columns 10 to 51, so "? " is at 52 and 53, the echo at 54 and 55, and
    // column 56 stays blank.
    EXPECT_EQ(text_at(10, 52, 4), "? 10");
    EXPECT_EQ(screen_memory().load_cell(10, 54) >> 8, 0x1B);  // the echo takes the current colours
    EXPECT_EQ(code_at(10, 56), ' ');
    EXPECT_EQ(text_console().cursor_row, 11);
    EXPECT_EQ(text_console().cursor_column, 1);
    EXPECT_FALSE(text_console().scroll_pending);
    EXPECT_FALSE(screen_memory().cursor_visible.load());
}

// Columns 75 to 80 take six of the prompt's seven characters; the last one and the echo carry on
// in row 4, so the line end goes to row 5.
TEST_F(NumericEntryTest, APromptThatDoesNotFitIsNotMovedToTheNextRow) {
    locate(3, 75);
    type("4");
    press(enter);
    EXPECT_EQ(read_number("r value"), 4.0_real);
    EXPECT_EQ(text_at(3, 75, 6), "r valu");
    EXPECT_EQ(text_at(4, 1, 4), "e? 4");
    EXPECT_EQ(text_console().cursor_row, 5);
}

// After the 7 the cursor is at row 6 column 1, so the erase has to step back across the row
// boundary.
TEST_F(NumericEntryTest, BackspaceAtColumnOneErasesColumn80OfTheRowAbove) {
    locate(5, 78);
    type("7");  // "? " in columns 78 and 79, the 7 in column 80
    press(backspace);
    type("8");
    press(enter);
    EXPECT_EQ(read_number(""), 8.0_real);
    EXPECT_EQ(text_at(5, 78, 3), "? 8");
    EXPECT_EQ(code_at(6, 1), ' ');
    // The 8 in column 80 wrapped the cursor to row 6; the line end then went on to row 7.
    EXPECT_EQ(text_console().cursor_row, 7);
    EXPECT_EQ(text_console().cursor_column, 1);
}

TEST_F(NumericEntryTest, AnEraseAtTheBottomPerformsThePendingScrollFirst) {
    locate(1, 1);
    print_text("top");
    locate(24, 76);
    type("12");  // the 2 in column 80 of row 24 leaves a scroll pending
    press(backspace);
    press(enter);
    EXPECT_EQ(read_number("n"), 1.0_real);
    EXPECT_EQ(text_at(1, 1, 3), "   ");  // row 1 scrolled away
    // The scroll moved the entry from row 24 to row 23, and the erase then blanked the 2 in column
    // 80. Enter moves on to row 24 without a second scroll.
    EXPECT_EQ(text_at(23, 76, 5), "n? 1 ");
    EXPECT_EQ(text_console().cursor_row, 24);
    EXPECT_EQ(text_console().cursor_column, 1);
}

// The left arrow cuts 123 to 12, the next keys make 1245, and Esc clears all four, so the 6 lands
// in column 4 with blanks after it.
TEST_F(NumericEntryTest, LeftArrowErasesAndEscErasesTheWholeEntryButNotThePrompt) {
    locate(2, 1);
    type("123");
    press(left_arrow);
    type("45");
    press(escape);
    type("6");
    press(enter);
    EXPECT_EQ(read_number("v"), 6.0_real);
    EXPECT_EQ(text_at(2, 1, 8), "v? 6    ");
}

// The two blanks in columns 38 and 39 and the whole prompt from column 40 show that no key erased
// to the left of the entry.
TEST_F(NumericEntryTest, EditingKeysWithNothingTypedChangeNothing) {
    locate(12, 40);
    press(backspace);
    press(escape);
    press(left_arrow);
    type("3");
    press(enter);
    EXPECT_EQ(read_number("p"), 3.0_real);
    EXPECT_EQ(text_at(12, 38, 6), "  p? 3");
}

// The zero byte ends the number where it stands: in front of 12 it leaves 0, and between 12 and 5
// it leaves 12, not 125.
TEST_F(NumericEntryTest, AKeyWithoutACharacterCodeIsStoredAsByteZero) {
    locate(4, 1);
    press(right_arrow);
    type("12");
    press(enter);
    const Real leading = read_number("a");
    EXPECT_TRUE(same_bits(leading, 0.0_real));
    EXPECT_EQ(code_at(4, 4), 0);  // shown as glyph 0, a blank cell
    EXPECT_EQ(text_at(4, 5, 2), "12");

    locate(6, 1);
    type("12");
    press(right_arrow);
    type("5");
    press(enter);
    EXPECT_EQ(read_number("b"), 12.0_real);
}

// The comparison is by bits because 0.0 and -0.0 compare equal as numbers; "-abc" has to keep its
// sign. In the last line the leading blanks are skipped and reading stops at the x.
TEST_F(NumericEntryTest, TheEntryIsClosedByEnterAndReadByTheNumberParser) {
    const std::pair<std::string, Real> lines[] = {{"", 0.0_real},
                                                  {"-abc", -0.0_real},
                                                  {"2.7", 0xa.ccccccccccccccdp-2_real},
                                                  {"&HFFFF", -1.0_real},
                                                  {"  1e3x", 1000.0_real}};
    for (const auto& [line, expected] : lines) {
        locate(1, 1);
        type(line);
        press(enter);
        EXPECT_TRUE(same_bits(read_number("q"), expected)) << line;
    }
}

// More keys than the key queue holds, so they are typed while the entry runs on a program thread.
Real entry_result = 0;
// Runs on the program's thread; with an empty prompt, "? " takes columns 1 and 2 and the entry
// starts in column 3.
void read_one_number() {
    locate(1, 1);
    entry_result = read_number("");
}

// A stroke count that is not a multiple of the capacity leaves its last burst unwaited, so the
// caller must wait for the run to finish.
void type_while_running(HeadlessHost& host, const std::vector<KeyStroke>& strokes) {
    std::size_t sent = 0;
    for (const KeyStroke stroke : strokes) {
        host.press_key(stroke);
        // Bursts no longer than the key queue, each once it has been emptied.
        if (++sent % key_queue_capacity == 0) {
            ASSERT_TRUE(wait_for_condition([] { return !key_waiting(); }));
        }
    }
}

// Had the 7 been stored, the backspace would have removed it and left all 255 zeros, putting the 5
// one cell further on. As it is dropped, the backspace takes the last 0 and the 5 replaces it.
TEST(NumericEntryLimit, The256thCharacterKeyIsDroppedAndEditingStillWorks) {
    HeadlessHost host;
    ProgramRun run(host, read_one_number);
    std::vector<KeyStroke> strokes(255, character('0'));
    strokes.push_back(character('7'));  // dropped: the buffer is full
    strokes.push_back(backspace);
    strokes.push_back(character('5'));
    strokes.push_back(enter);
    type_while_running(host, strokes);
    ASSERT_TRUE(run.wait_until_finished(10000));
    EXPECT_EQ(entry_result, 5.0_real);
    // "? " and 255 bytes from row 1 column 1 end in row 4 column 17.
    EXPECT_EQ(code_at(4, 16), '0');
    EXPECT_EQ(code_at(4, 17), '5');
    EXPECT_EQ(code_at(4, 18), ' ');
    EXPECT_EQ(text_console().cursor_row, 5);
}

void wait_for_a_number() {
    entry_result = read_number("x");
}

// The prompt and "? " fill columns 1 to 3, so the cursor waits in column 4 and moves to 5 after
// the 9. Each wait for the screen to change comes before the next key, so the checks do not race
// the program thread.
TEST(NumericEntryCursor, TheCursorIsShownOnlyWhileKeysAreAwaited) {
    HeadlessHost host;
    ProgramRun run(host, wait_for_a_number);
    ASSERT_TRUE(wait_for_condition([] { return screen_memory().cursor_visible.load(); }));
    EXPECT_EQ(screen_memory().cursor_row.load(), 1);
    EXPECT_EQ(screen_memory().cursor_column.load(), 4);
    host.press_key(character('9'));
    ASSERT_TRUE(wait_for_condition([] { return screen_memory().cursor_column.load() == 5; }));
    EXPECT_TRUE(screen_memory().cursor_visible.load());
    host.press_key(enter);
    ASSERT_TRUE(run.wait_until_finished(10000));
    EXPECT_FALSE(screen_memory().cursor_visible.load());
    EXPECT_EQ(entry_result, 9.0_real);
}

// The quit is requested only once the cursor is visible, which shows that the entry has begun to
// wait. No Enter is sent, so the quit alone has to end the run, with status 0.
TEST(NumericEntryCursor, AQuitWhileWaitingEndsTheEntryAndHidesTheCursor) {
    HeadlessHost host;
    ProgramRun run(host, wait_for_a_number);
    ASSERT_TRUE(wait_for_condition([] { return screen_memory().cursor_visible.load(); }));
    machine().request_quit();
    ASSERT_TRUE(run.wait_until_finished(10000));
    EXPECT_EQ(run.exit_status(), 0);
    EXPECT_FALSE(screen_memory().cursor_visible.load());
}

}  // namespace
}  // namespace quorvale
