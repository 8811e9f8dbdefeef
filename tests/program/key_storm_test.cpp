// Storms of random keys at every screen: every character code, extended keys with and
// without modifiers, never F1. The program must neither crash nor hang, and after each
// storm it must be where the rules say those keys lead.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "../support/entry_model.hpp"
#include "../support/text_screen.hpp"
#include "device/keyboard.hpp"
#include "device/screen_memory.hpp"
#include "host/headless/headless_host.hpp"
#include "orbit/program.hpp"

namespace quorvale {
namespace {

using test_support::row_text;

constexpr int storm_size = 10'000;
// Screens that take every key are stormed in batches the key queue can hold, each taken
// before the next, so no key is dropped for a full queue and the storm's effect is known
// exactly. The orbit display takes one key a pass: its storm overflows the queue, and the
// keys beyond its room are dropped.
constexpr int batch_size = static_cast<int>(key_queue_capacity);
constexpr std::uint32_t bound_ms = 60'000;

bool is_f1(KeyStroke stroke) {
    return stroke.character == 0 &&
           (stroke.scan == 0x3B || stroke.scan == 0x54 || stroke.scan == 0x5E || stroke.scan == 0x68);
}

std::vector<KeyStroke> make_storm(std::uint32_t seed, std::string_view excluded_characters) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<KeyStroke> storm;
    while (storm.size() < storm_size) {
        const bool extended = byte(generator) < 64;
        const KeyStroke stroke = extended ? KeyStroke{0, static_cast<std::uint8_t>(byte(generator))}
                                          : KeyStroke{static_cast<std::uint8_t>(byte(generator)),
                                                      static_cast<std::uint8_t>(byte(generator))};
        if (is_f1(stroke) || (!extended && stroke.character == 0)) {
            continue;
        }
        if (!extended && excluded_characters.find(static_cast<char>(stroke.character)) != std::string_view::npos) {
            continue;
        }
        storm.push_back(stroke);
    }
    return storm;
}

bool shows(int row, int column, std::string_view text) {
    return row_text(row).compare(column - 1, text.size(), text) == 0;
}

std::array<std::uint16_t, text_columns * text_rows> text_screen() {
    std::array<std::uint16_t, text_columns * text_rows> cells{};
    for (std::size_t index = 0; index < cells.size(); ++index) {
        cells[index] = screen_memory().cells[index].load(std::memory_order_relaxed);
    }
    return cells;
}

class KeyStormTest : public ::testing::Test {
protected:
    void SetUp() override { run_ = std::make_unique<ProgramRun>(host_, program_main); }

    void press(std::string_view keys) {
        for (const char key : keys) {
            host_.press_key({static_cast<std::uint8_t>(key), 0});
        }
    }

    void storm_unpaced(const std::vector<KeyStroke>& keys) {
        for (const KeyStroke key : keys) {
            host_.press_key(key);
        }
        ASSERT_TRUE(wait_for_condition([] { return !key_waiting(); }, bound_ms));
        ASSERT_FALSE(run_->finished());
    }

    void storm(const std::vector<KeyStroke>& keys) {
        for (std::size_t first = 0; first < keys.size(); first += batch_size) {
            for (std::size_t index = first; index < keys.size() && index < first + batch_size; ++index) {
                host_.press_key(keys[index]);
            }
            ASSERT_TRUE(wait_for_condition([] { return !key_waiting(); }, bound_ms));
            ASSERT_FALSE(run_->finished());
        }
    }

    void expect_screen(int row, int column, std::string_view text) {
        EXPECT_TRUE(wait_for_condition([&] { return shows(row, column, text); }, bound_ms)) << text;
    }

    // A prompt survives its storm with the entry the editing keys leave, then takes a
    // sensible value.
    void storm_prompt(std::string_view prompt, std::uint32_t seed, std::string_view value) {
        expect_screen(10, 10, prompt);
        test_support::EntryModel entry{{10, 10 + static_cast<int>(prompt.size())}, {}};
        const auto keys = make_storm(seed, "\r");
        for (const KeyStroke key : keys) {
            entry.apply(key);
        }
        storm(keys);
        const int start_column = 10 + static_cast<int>(prompt.size());
        for (std::size_t index = 0; index < entry.bytes.size(); ++index) {
            const int cell = start_column - 1 + static_cast<int>(index);
            ASSERT_EQ(screen_memory().load_cell(10 + cell / text_columns, 1 + cell % text_columns) & 0xFF,
                      static_cast<std::uint8_t>(entry.bytes[index]))
                << "entry byte " << index;
        }
        host_.press_key({27, 0x01});
        press(value);
        press("\r");
    }

    HeadlessHost host_{424242};
    std::unique_ptr<ProgramRun> run_;
};

TEST_F(KeyStormTest, EveryScreenSurvivesAStormAndEndsWhereItsKeysLead) {
    // The title ends on the first key; the plane menu drops every other one of this storm.
    storm(make_storm(1, "123x"));
    expect_screen(12, 10, "Pik 1,2, or 3, (x to exit)");
    const auto plane_menu = text_screen();
    storm(make_storm(2, "123x"));
    EXPECT_EQ(text_screen(), plane_menu);
    press("2");
    expect_screen(12, 10, "Choose an option  (x to exit)");
    const auto sound_menu = text_screen();
    storm(make_storm(3, "01x"));
    EXPECT_EQ(text_screen(), sound_menu);
    press("0");
    storm_prompt("Enter a value for Prandtl Number (try 10) ? ", 4, "10");
    storm_prompt("Entre a value for Rayleigh Number (try 28) ? ", 5, "28");
    storm_prompt("Entre a value for 3D Parametre (try 2.7) ? ", 6, "2.7");

    // The silent orbit takes one key a pass and drops it; only Esc ends it.
    ASSERT_TRUE(wait_for_condition([] { return screen_memory().graphics_mode_active(); }, bound_ms));
    storm_unpaced(make_storm(7, "\x1b"));
    EXPECT_TRUE(screen_memory().graphics_mode_active());
    host_.press_key({27, 0x01});
    expect_screen(12, 10, "Pik 1,2, or 3, (x to exit)");

    // The singing orbit likewise, paced by its tones.
    press("31");
    storm_prompt("Enter a value for Prandtl Number (try 10) ? ", 8, "10");
    storm_prompt("Entre a value for Rayleigh Number (try 28) ? ", 9, "28");
    storm_prompt("Entre a value for 3D Parametre (try 2.7) ? ", 10, "2.7");
    ASSERT_TRUE(wait_for_condition([] { return screen_memory().graphics_mode_active(); }, bound_ms));
    storm_unpaced(make_storm(11, "\x1b"));
    EXPECT_TRUE(screen_memory().graphics_mode_active());
    const auto tones_before = host_.tone_log().size();
    host_.press_key({27, 0x01});
    expect_screen(12, 10, "Pik 1,2, or 3, (x to exit)");
    EXPECT_GT(host_.tone_log().size(), tones_before);

    press("x");
    ASSERT_TRUE(run_->wait_until_finished(bound_ms));
    EXPECT_EQ(run_->exit_status(), 0);
}

}  // namespace
}  // namespace quorvale
