#include "orbit/program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "../support/key_strokes.hpp"
#include "../support/machine_test.hpp"
#include "../support/text_screen.hpp"
#include "device/screen_memory.hpp"
#include "host/headless/headless_host.hpp"
#include "orbit/random_source.hpp"

namespace quorvale {
namespace {

using test_support::row_text;

// BIOS scan codes of the keys these tests type.
KeyStroke stroke_for(char character) {
    // A character without a case of its own keeps its code but gets scan code 0, as "4" does
    // below; a test that depends on the scan code must add the key here.
    switch (character) {
        case '0':
            return {'0', 0x0B};
        case '1':
            return {'1', 0x02};
        case '2':
            return {'2', 0x03};
        case '3':
            return {'3', 0x04};
        case '7':
            return {'7', 0x08};
        case '8':
            return {'8', 0x09};
        case '.':
            return {'.', 0x34};
        case 'x':
            return {'x', 0x2D};
        case 'X':
            return {'X', 0x2D};
        case 'a':
            return {'a', 0x1E};
        case '\r':
            return {13, 0x1C};
        case '\x1b':
            return {27, 0x01};
        default:
            return {static_cast<std::uint8_t>(character), 0};
    }
}

using namespace test_support::strokes;

// A cell holds the character code in its low byte and the attribute in its high byte, whose low
// four bits are the foreground: 0x1E41 is code 0x41 in colour 14. Rows and columns count from 1.
std::uint8_t cell_code(int row, int column) {
    return screen_memory().load_cell(row, column) & 0xFF;
}
std::uint8_t cell_foreground(int row, int column) {
    return (screen_memory().load_cell(row, column) >> 8) & 0x0F;
}

bool shows(int row, int column, std::string_view text) {
    // Columns count from 1 but string positions from 0. compare clips at the end of the row, so
    // text that would run past it does not match.
    return row_text(row).compare(column - 1, text.size(), text) == 0;
}

bool screen_blank() {
    for (int row = 1; row <= text_rows; ++row) {
        if (row_text(row) != std::string(text_columns, ' ')) {
            return false;
        }
    }
    return true;
}

bool any_pixel_lit() {
    // The loads are relaxed because the tests either poll this until it holds or read it after the
    // run has ended; no order among the pixels is needed.
    return std::any_of(screen_memory().pixels.begin(), screen_memory().pixels.end(),
                       [](const auto& pixel) { return pixel.load(std::memory_order_relaxed) != 0; });
}

// Eleven tones, 44 Hz apart. The exit path is checked against the same table read backwards.
constexpr std::uint16_t chime_rising[] = {440, 484, 528, 572, 616, 660, 704, 748, 792, 836, 880};

class ProgramTest : public ::testing::Test {
protected:
    // Not part of SetUp, so that a test can schedule a key before the program's first statement.
    void start() { run_ = std::make_unique<ProgramRun>(host_, program_main); }

    // Hands the keys over one after another without waiting for a screen in between, which is what
    // lets a test type ahead.
    void type(std::string_view keys) {
        for (const char key : keys) {
            host_.press_key(stroke_for(key));
        }
    }

    bool wait_for_screen(int row, int column, std::string_view text) {
        // Gives false when the time runs out, so callers wrap it in ASSERT_TRUE to keep from
        // checking a screen that never came.
        return wait_for_condition([&] { return shows(row, column, text); });
    }

    // The program has ended through the exit path: status 0, the falling chime the last
    // eleven tones heard, each two ticks long.
    void expect_ended_with_falling_chime() {
        // The run must be over before the log is read, or the last eleven entries might not yet be
        // the falling chime.
        ASSERT_TRUE(run_->wait_until_finished(20000));
        EXPECT_EQ(run_->exit_status(), 0);
        const auto tones = host_.tone_log();
        ASSERT_GE(tones.size(), 11u);
        for (int index = 0; index < 11; ++index) {
            // Index 0 is the eleventh tone from the end and must be 880 Hz; index 10 is the very
            // last and must be 440 Hz. At 32 units a tick, two ticks are 64 units.
            const ToneRecord& tone = tones[tones.size() - 11 + index];
            EXPECT_EQ(tone.frequency_hz, chime_rising[10 - index]) << "falling chime tone " << index;
            EXPECT_EQ(tone.length_units, 64u) << "falling chime tone " << index;
        }
    }

    // Declared before run_ and therefore destroyed after it, so the host outlives the run that was
    // given it.
    HeadlessHost host_{123456};
    std::unique_ptr<ProgramRun> run_;
};

TEST_F(ProgramTest, TitleScreenShowsTextOneRowHigherInsideTheNoteBorderAndFrame) {
    start();
    // The frame is drawn rails first, then corners, then sides: the right side's last cell
    // comes last of all.
    ASSERT_TRUE(wait_for_condition([] { return cell_code(4, 8) == 0xC9 && cell_code(18, 73) == 0xBA; }));

    EXPECT_TRUE(shows(6, 21, "Quorvale!"));
    EXPECT_TRUE(shows(9, 30, "by:   Vexmoor"));
    EXPECT_TRUE(shows(14, 29, "demos@vexmoor.example"));
    EXPECT_TRUE(shows(17, 30, "Hit any key to start"));

    // Codes 13 and 14 are the two note glyphs of the PC character set.
    auto is_note = [](int row, int column) {
        const auto code = cell_code(row, column);
        return code == 13 || code == 14;
    };
    for (int row = 1; row <= 22; ++row) {
        for (int column = 1; column <= text_columns; ++column) {
            // The border is two rows high at top and bottom and four columns wide at the sides.
            // Comparing for equality also catches a note drawn inside the border, not just a gap
            // in it.
            const bool band = row <= 2 || row >= 21 || column <= 4 || column >= 77;
            EXPECT_EQ(is_note(row, column), band) << "row " << row << " column " << column;
            if (band) {
                EXPECT_GE(cell_foreground(row, column), 9);
            }
        }
    }
    // The rails span columns 9 to 72 and the sides rows 5 to 18, which leaves the corners at
    // columns 8 and 73 of rows 4 and 19.
    for (int column = 9; column <= 72; ++column) {
        EXPECT_EQ(cell_code(4, column), 0xCD) << column;
        EXPECT_EQ(cell_code(19, column), 0xCD) << column;
    }
    for (int row = 5; row <= 18; ++row) {
        EXPECT_EQ(cell_code(row, 8), 0xBA) << row;
        EXPECT_EQ(cell_code(row, 73), 0xBA) << row;
    }
    EXPECT_EQ(cell_code(19, 8), 0xC8);
    EXPECT_EQ(cell_code(4, 73), 0xBB);
    for (int row = 23; row <= 25; ++row) {
        EXPECT_EQ(row_text(row), std::string(text_columns, ' ')) << row;
    }
}

TEST_F(ProgramTest, KeyThatEndsTheTitleIsNotSeenByThePlaneMenu) {
    start();
    // "1" is also a valid choice in the plane menu. If it were seen there, the program would take
    // plane XY, and the YZ heading at the end could not appear.
    type("1");
    ASSERT_TRUE(wait_for_screen(12, 10, "Pik 1,2, or 3, (x to exit)"));
    EXPECT_TRUE(shows(7, 10, "1 - LORENZ ORBITS XY"));
    EXPECT_TRUE(shows(8, 10, "2 - LORENZ ORBITS XZ"));
    EXPECT_TRUE(shows(9, 10, "3 - LORENZ ORBITS YZ"));
    for (const int row : {7, 8, 9, 12}) {
        EXPECT_GE(cell_foreground(row, 10), 9);
    }
    // Rejected keys leave the menu waiting: upper-case X, Enter, Esc, an extended key, "4".
    type(
        "X\r\x1b"
        "4");
    host_.press_key(right_arrow);
    // Keys are taken in the order they were typed, so plane 3 being chosen shows that the ones
    // before it were dropped.
    type("3");
    ASSERT_TRUE(wait_for_screen(12, 10, "Choose an option  (x to exit)"));
    EXPECT_TRUE(shows(8, 10, "0 - Sound / Delay  OFF"));
    EXPECT_TRUE(shows(9, 10, "1 - Sound / Delay  ON!"));
    type("0");
    ASSERT_TRUE(wait_for_screen(8, 10, "LORENZ ORBITS YZ"));
}

TEST_F(ProgramTest, KeysTypedAheadChooseThePlaneAndTheSoundAndEveryPromptShowsThePlane) {
    start();
    // The "a" ends the title, "2" picks plane XZ and "1" turns the sound on.
    type("a21");
    ASSERT_TRUE(wait_for_screen(10, 10, "Enter a value for Prandtl Number (try 10) ? "));
    EXPECT_TRUE(shows(8, 10, "LORENZ ORBITS XZ"));
    type("10\r");
    // Prompts are matched character for character, so the spelling here has to follow what the
    // program prints.
    ASSERT_TRUE(wait_for_screen(10, 10, "Entre a value for Rayleigh Number (try 28) ? "));
    EXPECT_TRUE(shows(8, 10, "LORENZ ORBITS XZ"));
    EXPECT_EQ(row_text(11), std::string(text_columns, ' '));  // the earlier entry was cleared away
    type("28\r");
    ASSERT_TRUE(wait_for_screen(10, 10, "Entre a value for 3D Parametre (try 2.7) ? "));
    EXPECT_TRUE(shows(8, 10, "LORENZ ORBITS XZ"));
    type("2.7\r");
    // Sound on: the orbit is drawn and sung, the first tone at 534 Hz from the start point.
    ASSERT_TRUE(wait_for_condition([] { return screen_memory().graphics_mode_active() && any_pixel_lit(); }));
    // The opening chime fills entries 0 to 10, so entry 11 is the first sung point.
    ASSERT_TRUE(wait_for_condition([this] { return host_.tone_log().size() > 12; }));
    EXPECT_EQ(host_.tone_log()[11].frequency_hz, 534);
}

TEST_F(ProgramTest, EscReturnsToBothMenusAndAllPromptsAgain) {
    start();
    type(
        "a10"
        "10\r28\r2.7\r");
    // Waiting for a lit pixel as well as the mode makes sure that Esc reaches the orbit display
    // and not a prompt.
    ASSERT_TRUE(wait_for_condition([] { return screen_memory().graphics_mode_active() && any_pixel_lit(); }));
    type("\x1b");
    ASSERT_TRUE(wait_for_screen(12, 10, "Pik 1,2, or 3, (x to exit)"));
    EXPECT_FALSE(screen_memory().graphics_mode_active());
    // A different plane from the first round, so the XZ heading below shows that the new choice
    // counts and the old one is gone.
    type("2");
    ASSERT_TRUE(wait_for_screen(12, 10, "Choose an option  (x to exit)"));
    type("0");
    ASSERT_TRUE(wait_for_screen(10, 10, "Enter a value for Prandtl Number (try 10) ? "));
    EXPECT_TRUE(shows(8, 10, "LORENZ ORBITS XZ"));
}

TEST_F(ProgramTest, XInTheSoundMenuEndsTheProgram) {
    start();
    type("a1");
    ASSERT_TRUE(wait_for_screen(12, 10, "Choose an option  (x to exit)"));
    type("x");
    expect_ended_with_falling_chime();
    EXPECT_TRUE(screen_blank());
}

TEST_F(ProgramTest, F1DuringTheTitleDrawingEndsTheProgram) {
    // Delivered while the rising chime waits for the clock to start the player, before the
    // frame is ever drawn.
    host_.schedule_key(1, f1);
    // Started after the key is scheduled, so the clock cannot pass unit 1 before the key is in
    // place.
    start();
    expect_ended_with_falling_chime();
    EXPECT_TRUE(screen_blank());
}

TEST_F(ProgramTest, F1InAMenuEndsTheProgram) {
    start();
    type("a");
    ASSERT_TRUE(wait_for_screen(12, 10, "Pik 1,2, or 3, (x to exit)"));
    host_.press_key(f1);
    expect_ended_with_falling_chime();
    EXPECT_TRUE(screen_blank());
}

TEST_F(ProgramTest, F1AtAPromptActsOnlyAfterEnter) {
    start();
    type("a10");
    ASSERT_TRUE(wait_for_screen(10, 10, "Enter a value for Prandtl Number (try 10) ? "));
    host_.press_key(f1);
    type("1");
    // The prompt is 44 characters long and starts at column 10, so the entry starts at column 54.
    // Seeing the "1" there shows that the earlier F1 has been passed over without ending the
    // program.
    ASSERT_TRUE(wait_for_condition([] { return cell_code(10, 54) == '1'; }));
    EXPECT_FALSE(run_->finished());
    // Completes the entry to "10"; Enter is what lets the waiting F1 take effect.
    type("0\r");
    expect_ended_with_falling_chime();
    EXPECT_TRUE(screen_blank());
}

TEST_F(ProgramTest, F1DuringTheOrbitDisplayClearsItAndEnds) {
    start();
    type(
        "a10"
        "10\r28\r2.7\r");
    ASSERT_TRUE(wait_for_condition([] { return screen_memory().graphics_mode_active() && any_pixel_lit(); }));
    host_.press_key(f1);
    expect_ended_with_falling_chime();
    // Pixels and text cells are stored apart, so clearing has to be checked for both.
    EXPECT_FALSE(any_pixel_lit());
    EXPECT_TRUE(screen_blank());
}

TEST_F(ProgramTest, F1DuringASingingPassEndsAfterTheQueuedTones) {
    start();
    type(
        "a11"
        "10\r28\r2.7\r");
    // The queue has filled and the drawing is paced by the tones.
    ASSERT_TRUE(wait_for_condition([this] { return host_.tone_log().size() > 60; }));
    host_.press_key(f1);
    expect_ended_with_falling_chime();
    // Entries 0 to 10 are the opening chime and 11 is the first sung tone, so the comparison
    // starts at 12, where the tone before is a sung one too. It stops short of the last eleven,
    // the falling chime. Equal end and start units mean that no gap was left between two points.
    const auto tones = host_.tone_log();
    // Every tone before the chime was a sung point of six units, heard in full, back to back.
    for (std::size_t index = 12; index + 11 < tones.size(); ++index) {
        EXPECT_EQ(tones[index].length_units, 6u) << index;
        EXPECT_EQ(tones[index].start_unit, tones[index - 1].start_unit + tones[index - 1].length_units) << index;
    }
    EXPECT_FALSE(any_pixel_lit());
}

// The colours of the picture's lit pixels.
std::set<std::uint8_t> lit_colors() {
    std::set<std::uint8_t> colors;
    for (const auto& pixel : screen_memory().pixels) {
        if (const std::uint8_t color = pixel.load(std::memory_order_relaxed); color != 0) {
            colors.insert(color);
        }
    }
    return colors;
}

TEST(FixedPassSeed, EveryOrbitDisplayTakesThePassColoursOfTheSeedWhateverCameBefore) {
    // Each seed's first pass colour, drawn as the program draws it.
    const auto first_color = [](std::uint64_t seed) {
        const test_support::BoundMachine bound;
        seed_pass_colors(seed);
        return random_bright_color();
    };
    std::vector<std::int16_t> seen;
    for (const std::uint64_t seed : {0ull, 1ull, 2ull, 7ull, 1234567890123ull, 18446744073709551615ull}) {
        SCOPED_TRACE(seed);
        const std::int16_t expected = first_color(seed);
        seen.push_back(expected);
        // Started at other times of day, with other draws made by the menus between.
        HeadlessHost host(static_cast<std::uint32_t>(1000 + 97 * seen.size()));
        host.machine().fix_pass_seed(seed);
        ProgramRun run(host, program_main);
        // A silent pass takes a few milliseconds here, so later passes may have begun by the
        // time the picture is looked at; but the first pass's way in from the start point is
        // never drawn over, so its colour is among those on the screen.
        const auto orbit_drawn = [] { return screen_memory().graphics_mode_active() && !lit_colors().empty(); };
        for (const char key : std::string_view("a10"
                                               "10\r28\r2.7\r")) {
            host.press_key(stroke_for(key));
        }
        ASSERT_TRUE(wait_for_condition(orbit_drawn));
        EXPECT_TRUE(lit_colors().contains(static_cast<std::uint8_t>(expected)));
        host.press_key(stroke_for('\x1b'));
        ASSERT_TRUE(wait_for_condition([] { return !screen_memory().graphics_mode_active(); }));
        for (const char key : std::string_view("20"
                                               "10\r28\r2.7\r")) {
            host.press_key(stroke_for(key));
        }
        ASSERT_TRUE(wait_for_condition(orbit_drawn));
        EXPECT_TRUE(lit_colors().contains(static_cast<std::uint8_t>(expected)));
    }
    // The seeds do choose: not every one gives the same colour.
    EXPECT_GT(std::set<std::int16_t>(seen.begin(), seen.end()).size(), 1u);
}

}  // namespace
}  // namespace quorvale
