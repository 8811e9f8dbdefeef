#include "host/common/key_translation.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvale {
namespace {

// One key press as SDL reports it: the key-down event and, when SDL sends one, the text
// event that follows it.
struct PressCase {
    const char* name;
    SDL_Keycode key;
    SDL_Scancode scancode;
    std::uint16_t modifiers;
    std::optional<std::string> text;
    std::vector<KeyStroke> expected;
};

std::vector<KeyStroke> deliver(KeyTranslator& translator, const PressCase& c, bool repeat = false) {
    std::vector<KeyStroke> strokes;
    const auto result = translator.press(c.key, c.scancode, c.modifiers, repeat);
    if (result.action == KeyTranslator::Action::stroke) {
        strokes.push_back(result.stroke);
    }
    if (c.text) {
        for (const KeyStroke stroke : translator.text(*c.text)) {
            strokes.push_back(stroke);
        }
    }
    return strokes;
}

std::string describe(const std::vector<KeyStroke>& strokes) {
    std::string text;
    for (const KeyStroke stroke : strokes) {
        text += "(" + std::to_string(stroke.character) + ", " + std::to_string(stroke.scan) + ") ";
    }
    return text.empty() ? "nothing" : text;
}

constexpr std::uint16_t none = KMOD_NONE;

TEST(KeyTranslator, GivesTheBiosStrokeOfEveryKeyOnePerPress) {
    const PressCase cases[] = {
        // Keys without text.
        {"Esc", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, none, std::nullopt, {{27, 0x01}}},
        {"Enter", SDLK_RETURN, SDL_SCANCODE_RETURN, none, std::nullopt, {{13, 0x1C}}},
        {"keypad Enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, none, std::nullopt, {{13, 0x1C}}},
        {"Ctrl+Enter", SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LCTRL, std::nullopt, {{10, 0x1C}}},
        {"Backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, none, std::nullopt, {{8, 0x0E}}},
        {"Ctrl+Backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, KMOD_RCTRL, std::nullopt, {{127, 0x0E}}},
        {"Tab", SDLK_TAB, SDL_SCANCODE_TAB, none, std::nullopt, {{9, 0x0F}}},
        {"Shift+Tab", SDLK_TAB, SDL_SCANCODE_TAB, KMOD_LSHIFT, std::nullopt, {{0, 0x0F}}},
        {"Up", SDLK_UP, SDL_SCANCODE_UP, none, std::nullopt, {{0, 0x48}}},
        {"Down", SDLK_DOWN, SDL_SCANCODE_DOWN, none, std::nullopt, {{0, 0x50}}},
        {"Left", SDLK_LEFT, SDL_SCANCODE_LEFT, none, std::nullopt, {{0, 0x4B}}},
        {"Right", SDLK_RIGHT, SDL_SCANCODE_RIGHT, none, std::nullopt, {{0, 0x4D}}},
        {"Shift+Right", SDLK_RIGHT, SDL_SCANCODE_RIGHT, KMOD_RSHIFT, std::nullopt, {{0, 0x4D}}},
        {"Ctrl+Left", SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_LCTRL, std::nullopt, {{0, 0x73}}},
        {"Alt+Down", SDLK_DOWN, SDL_SCANCODE_DOWN, KMOD_LALT, std::nullopt, {{0, 0xA0}}},
        {"Home", SDLK_HOME, SDL_SCANCODE_HOME, none, std::nullopt, {{0, 0x47}}},
        {"Ctrl+Home", SDLK_HOME, SDL_SCANCODE_HOME, KMOD_LCTRL, std::nullopt, {{0, 0x77}}},
        {"End", SDLK_END, SDL_SCANCODE_END, none, std::nullopt, {{0, 0x4F}}},
        {"PgUp", SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, none, std::nullopt, {{0, 0x49}}},
        {"Ctrl+PgUp", SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, KMOD_LCTRL, std::nullopt, {{0, 0x84}}},
        {"PgDn", SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, none, std::nullopt, {{0, 0x51}}},
        {"Ins", SDLK_INSERT, SDL_SCANCODE_INSERT, none, std::nullopt, {{0, 0x52}}},
        {"Del", SDLK_DELETE, SDL_SCANCODE_DELETE, none, std::nullopt, {{0, 0x53}}},
        {"Ctrl+Del", SDLK_DELETE, SDL_SCANCODE_DELETE, KMOD_LCTRL, std::nullopt, {{0, 0x93}}},
        {"F1", SDLK_F1, SDL_SCANCODE_F1, none, std::nullopt, {{0, 0x3B}}},
        {"Shift+F1", SDLK_F1, SDL_SCANCODE_F1, KMOD_LSHIFT, std::nullopt, {{0, 0x54}}},
        {"Ctrl+F1", SDLK_F1, SDL_SCANCODE_F1, KMOD_LCTRL, std::nullopt, {{0, 0x5E}}},
        {"Alt+F1", SDLK_F1, SDL_SCANCODE_F1, KMOD_LALT, std::nullopt, {{0, 0x68}}},
        {"right Alt+F1", SDLK_F1, SDL_SCANCODE_F1, KMOD_RALT, std::nullopt, {{0, 0x68}}},
        {"F2", SDLK_F2, SDL_SCANCODE_F2, none, std::nullopt, {{0, 60}}},
        {"F10", SDLK_F10, SDL_SCANCODE_F10, none, std::nullopt, {{0, 68}}},
        {"Shift+F10", SDLK_F10, SDL_SCANCODE_F10, KMOD_LSHIFT, std::nullopt, {{0, 0x5D}}},
        {"Alt+F10", SDLK_F10, SDL_SCANCODE_F10, KMOD_LALT, std::nullopt, {{0, 0x71}}},
        {"F11", SDLK_F11, SDL_SCANCODE_F11, none, std::nullopt, {{0, 0x85}}},
        {"Shift+F11", SDLK_F11, SDL_SCANCODE_F11, KMOD_LSHIFT, std::nullopt, {{0, 0x87}}},
        {"Ctrl+F11", SDLK_F11, SDL_SCANCODE_F11, KMOD_LCTRL, std::nullopt, {{0, 0x89}}},
        {"Alt+F11", SDLK_F11, SDL_SCANCODE_F11, KMOD_LALT, std::nullopt, {{0, 0x8B}}},
        {"F12", SDLK_F12, SDL_SCANCODE_F12, none, std::nullopt, {{0, 0x86}}},
        {"Alt+F12", SDLK_F12, SDL_SCANCODE_F12, KMOD_LALT, std::nullopt, {{0, 0x8C}}},
        {"Ctrl+Break", SDLK_PAUSE, SDL_SCANCODE_PAUSE, KMOD_LCTRL, std::nullopt, {{0, 0}}},
        // Ctrl and Alt with letters and digits; SDL sends no text with Ctrl but does with Alt.
        {"Ctrl+a", SDLK_a, SDL_SCANCODE_A, KMOD_LCTRL, std::nullopt, {{1, 0x1E}}},
        {"Ctrl+z", SDLK_z, SDL_SCANCODE_Z, KMOD_RCTRL, std::nullopt, {{26, 0x2C}}},
        {"Ctrl+Shift+C", SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL | KMOD_LSHIFT, std::nullopt, {{3, 0x2E}}},
        {"Ctrl+z on a German layout (US y position)", SDLK_z, SDL_SCANCODE_Y, KMOD_LCTRL, std::nullopt, {{26, 0x2C}}},
        {"Ctrl with a Cyrillic letter: the letter of its position",
         0x0444,
         SDL_SCANCODE_A,
         KMOD_LCTRL,
         std::nullopt,
         {{1, 0x1E}}},
        {"Ctrl+[", SDLK_LEFTBRACKET, SDL_SCANCODE_LEFTBRACKET, KMOD_LCTRL, std::nullopt, {{0x1B, 0x1A}}},
        {"Ctrl+2", SDLK_2, SDL_SCANCODE_2, KMOD_LCTRL, std::nullopt, {{0, 0x03}}},
        {"Ctrl+comma has no code", SDLK_COMMA, SDL_SCANCODE_COMMA, KMOD_LCTRL, std::nullopt, {}},
        {"Alt+a, its text dropped", SDLK_a, SDL_SCANCODE_A, KMOD_LALT, "a", {{0, 0x1E}}},
        {"Alt+x", SDLK_x, SDL_SCANCODE_X, KMOD_LALT, "x", {{0, 0x2D}}},
        {"Alt+1", SDLK_1, SDL_SCANCODE_1, KMOD_LALT, "1", {{0, 0x78}}},
        {"Alt+0", SDLK_0, SDL_SCANCODE_0, KMOD_LALT, "0", {{0, 0x81}}},
        {"Alt+Esc", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_LALT, std::nullopt, {{0, 0x01}}},
        {"Ctrl+Alt+a counts as Alt", SDLK_a, SDL_SCANCODE_A, KMOD_LALT | KMOD_LCTRL, std::nullopt, {{0, 0x1E}}},
        // Text keys: the character from the text event, the scan code of the physical key.
        {"a", SDLK_a, SDL_SCANCODE_A, none, "a", {{'a', 0x1E}}},
        {"Shift+a", SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT, "A", {{'A', 0x1E}}},
        {"a with CapsLock", SDLK_a, SDL_SCANCODE_A, KMOD_CAPS, "A", {{'A', 0x1E}}},
        {"x with NumLock and CapsLock on", SDLK_x, SDL_SCANCODE_X, KMOD_NUM, "x", {{'x', 0x2D}}},
        {"X", SDLK_x, SDL_SCANCODE_X, KMOD_RSHIFT, "X", {{'X', 0x2D}}},
        {"1", SDLK_1, SDL_SCANCODE_1, none, "1", {{'1', 0x02}}},
        {"0 with NumLock on", SDLK_0, SDL_SCANCODE_0, KMOD_NUM, "0", {{'0', 0x0B}}},
        {"period", SDLK_PERIOD, SDL_SCANCODE_PERIOD, none, ".", {{'.', 0x34}}},
        {"space", SDLK_SPACE, SDL_SCANCODE_SPACE, none, " ", {{' ', 0x39}}},
        {"AltGr+q on a German layout types @", SDLK_q, SDL_SCANCODE_Q, KMOD_RALT, "@", {{'@', 0x10}}},
        {"AltGr reported as mode switch", SDLK_e, SDL_SCANCODE_E, KMOD_MODE, "\xC3\xA9", {{0x82, 0x12}}},
        {"o umlaut on a German layout", 0xF6, SDL_SCANCODE_SEMICOLON, none, "\xC3\xB6", {{0x94, 0x27}}},
        {"section sign (German Shift+3)", SDLK_3, SDL_SCANCODE_3, KMOD_LSHIFT, "\xC2\xA7", {{0x15, 0x04}}},
        {"euro sign has no code page 437 character", SDLK_e, SDL_SCANCODE_E, KMOD_RALT, "\xE2\x82\xAC", {}},
        {"a character from an input method", SDLK_a, SDL_SCANCODE_A, none, "ab", {{'a', 0x1E}, {'b', 0}}},
        {"a key the keymap does not have", 0xE9, SDL_SCANCODE_UNKNOWN, none, "\xC3\xA9", {{0x82, 0}}},
        // The keypad.
        {"keypad 5 with NumLock", SDLK_KP_5, SDL_SCANCODE_KP_5, KMOD_NUM, "5", {{'5', 0x4C}}},
        {"keypad 5 without NumLock", SDLK_KP_5, SDL_SCANCODE_KP_5, none, std::nullopt, {{0, 0x4C}}},
        {"keypad 8 without NumLock is Up", SDLK_KP_8, SDL_SCANCODE_KP_8, none, std::nullopt, {{0, 0x48}}},
        {"Shift+keypad 7 with NumLock is Home",
         SDLK_KP_7,
         SDL_SCANCODE_KP_7,
         KMOD_NUM | KMOD_LSHIFT,
         std::nullopt,
         {{0, 0x47}}},
        {"Ctrl+keypad 4", SDLK_KP_4, SDL_SCANCODE_KP_4, KMOD_NUM | KMOD_LCTRL, std::nullopt, {{0, 0x73}}},
        {"keypad period without NumLock is Del",
         SDLK_KP_PERIOD,
         SDL_SCANCODE_KP_PERIOD,
         none,
         std::nullopt,
         {{0, 0x53}}},
        {"Alt+keypad 1 gives nothing", SDLK_KP_1, SDL_SCANCODE_KP_1, KMOD_NUM | KMOD_LALT, std::nullopt, {}},
        {"keypad plus", SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, none, "+", {{'+', 0x4E}}},
        {"Ctrl+keypad plus", SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, KMOD_LCTRL, std::nullopt, {{0, 0x90}}},
        // Keys that give no stroke.
        {"Shift alone", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, std::nullopt, {}},
        {"CapsLock", SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, KMOD_CAPS, std::nullopt, {}},
        {"Pause alone", SDLK_PAUSE, SDL_SCANCODE_PAUSE, none, std::nullopt, {}},
        {"a media key", SDLK_AUDIOPLAY, SDL_SCANCODE_AUDIOPLAY, none, std::nullopt, {}},
    };
    for (const PressCase& c : cases) {
        SCOPED_TRACE(c.name);
        KeyTranslator translator;
        const auto got = deliver(translator, c);
        EXPECT_EQ(got, c.expected) << "got " << describe(got) << ", expected " << describe(c.expected);
    }
}

TEST(KeyTranslator, AltEnterTogglesFullscreenOnKeyDownOnlyAndNeverBecomesAStroke) {
    for (const std::uint16_t alt : {std::uint16_t{KMOD_LALT}, std::uint16_t{KMOD_RALT}}) {
        for (const SDL_Scancode enter : {SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER}) {
            KeyTranslator translator;
            EXPECT_EQ(translator.press(SDLK_RETURN, enter, alt, false).action,
                      KeyTranslator::Action::toggle_fullscreen);
            EXPECT_EQ(translator.press(SDLK_RETURN, enter, alt, true).action, KeyTranslator::Action::none);
            EXPECT_TRUE(translator.text("\r").empty());
        }
    }
}

TEST(KeyTranslator, RepeatsGiveRepeatedStrokes) {
    KeyTranslator translator;
    for (int repeat = 0; repeat < 3; ++repeat) {
        const auto f1 = translator.press(SDLK_F1, SDL_SCANCODE_F1, KMOD_NUM, repeat > 0);
        EXPECT_EQ(f1.action, KeyTranslator::Action::stroke);
        EXPECT_EQ(f1.stroke, (KeyStroke{0, 0x3B}));
    }
    std::vector<KeyStroke> typed;
    for (int repeat = 0; repeat < 3; ++repeat) {
        EXPECT_EQ(translator.press(SDLK_a, SDL_SCANCODE_A, none, repeat > 0).action, KeyTranslator::Action::none);
        for (const KeyStroke stroke : translator.text("a")) {
            typed.push_back(stroke);
        }
    }
    EXPECT_EQ(typed, (std::vector<KeyStroke>(3, KeyStroke{'a', 0x1E})));
}

TEST(KeyTranslator, TextBelongsToTheLastKeyDownOnly) {
    KeyTranslator translator;
    // A text key, then a key delivered as a stroke: text after the stroke is not typed again.
    translator.press(SDLK_a, SDL_SCANCODE_A, none, false);
    EXPECT_EQ(translator.text("a"), (std::vector<KeyStroke>{{'a', 0x1E}}));
    translator.press(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, none, false);
    EXPECT_TRUE(translator.text("a").empty());
    // A modifier pressed between two keys hands no text on.
    translator.press(SDLK_LALT, SDL_SCANCODE_LALT, KMOD_LALT, false);
    EXPECT_TRUE(translator.text("x").empty());
    // A dead key gives no text itself; the next key carries the composed character.
    translator.press(SDLK_QUOTE, SDL_SCANCODE_APOSTROPHE, none, false);
    translator.press(SDLK_e, SDL_SCANCODE_E, none, false);
    EXPECT_EQ(translator.text("\xC3\xA9"), (std::vector<KeyStroke>{{0x82, 0x12}}));
}

TEST(CodePage437, MapsTypedCharactersToTheirCodesAndNothingElse) {
    const struct {
        char32_t code_point;
        std::optional<std::uint8_t> expected;
    } cases[] = {
        {U'A', 'A'},
        {U' ', ' '},
        {U'~', '~'},
        {0x00C7, 0x80},
        {0x00E9, 0x82},
        {0x00FC, 0x81},
        {0x00DF, 0xE1},
        {0x03B2, 0xE1},
        {0x00B5, 0xE6},
        {0x03BC, 0xE6},
        {0x2554, 0xC9},
        {0x2550, 0xCD},
        {0x2551, 0xBA},
        {0x255D, 0xBC},
        {0x00A0, 0xFF},
        {0x25A0, 0xFE},
        {0x00A7, 0x15},
        {0x00B6, 0x14},
        {0x2302, 0x7F},
        {0x00B0, 0xF8},
        // Never a control key's code, never a character code page 437 lacks.
        {0x266A, std::nullopt},
        {0x000D, std::nullopt},
        {0x001B, std::nullopt},
        {0x0009, std::nullopt},
        {0x007F, std::nullopt},
        {0x20AC, std::nullopt},
        {0x1F600, std::nullopt},
        {0x0000, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<std::uint32_t>(c.code_point));
        EXPECT_EQ(code_page_437_from_unicode(c.code_point), c.expected);
    }
    // Every code from 80h to FFh is reached by exactly one character of the table.
    int reached = 0;
    for (char32_t code_point = 0x80; code_point < 0x2600; ++code_point) {
        const auto code = code_page_437_from_unicode(code_point);
        reached += code && *code >= 0x80 && code_point != 0x03B2 && code_point != 0x03BC && code_point != 0x2126 &&
                   code_point != 0x2208;
    }
    EXPECT_EQ(reached, 128);
}

TEST(DecodeUtf8, SkipsMalformedSequences) {
    EXPECT_EQ(decode_utf8("a\xC3\xA9z"), (std::vector<char32_t>{U'a', 0xE9, U'z'}));
    EXPECT_EQ(decode_utf8("\xE2\x95\x94\xF0\x9F\x98\x80"), (std::vector<char32_t>{0x2554, 0x1F600}));
    EXPECT_EQ(decode_utf8("\xC3"), std::vector<char32_t>{});  // cut short
    EXPECT_EQ(decode_utf8("\xC0\xAF"
                          "b"),
              (std::vector<char32_t>{U'b'}));  // overlong '/'
    EXPECT_EQ(decode_utf8("\xED\xA0\x80"
                          "c"),
              (std::vector<char32_t>{U'c'}));  // a surrogate
    EXPECT_EQ(decode_utf8("\xFF\x80"
                          "d\xC3"
                          "e"),
              (std::vector<char32_t>{U'd', U'e'}));
    EXPECT_EQ(decode_utf8(std::string_view("\0x", 2)), (std::vector<char32_t>{0, U'x'}));
}

TEST(BiosScanCode, IsThePhysicalKeysCodeOrZero) {
    EXPECT_EQ(bios_scan_code(SDL_SCANCODE_ESCAPE), 0x01);
    EXPECT_EQ(bios_scan_code(SDL_SCANCODE_Q), 0x10);
    EXPECT_EQ(bios_scan_code(SDL_SCANCODE_M), 0x32);
    EXPECT_EQ(bios_scan_code(SDL_SCANCODE_NONUSBACKSLASH), 0x56);
    EXPECT_EQ(bios_scan_code(SDL_SCANCODE_KP_0), 0x52);
    EXPECT_EQ(bios_scan_code(SDL_SCANCODE_F12), 0x86);
    EXPECT_EQ(bios_scan_code(SDL_SCANCODE_RSHIFT), 0x36);
    EXPECT_EQ(bios_scan_code(SDL_SCANCODE_AUDIOPLAY), 0);
    EXPECT_EQ(bios_scan_code(SDL_SCANCODE_UNKNOWN), 0);
}

}  // namespace
}  // namespace quorvale
