/*
 * Checks the path from a host's key events to the strokes a BIOS would report, and the lookups
 * beside it: browser key names, scan codes, code page 437 and UTF-8 decoding. A KeyTranslator
 * receives a key-down through press(), which may answer with a stroke at once, and then any text
 * through text(), whose characters are paired with the key-down before them. That pairing is state
 * kept between calls, so the order of events matters. The table tests give each row a new
 * translator, while the tests on repeats and on text ownership keep one across several events on
 * purpose.
 */
#include "host/common/key_translation.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvale {
namespace {

// One key press as a host reports it: the key-down event and, when the host sends one (SDL
// does with Alt, never with Ctrl), the text event that follows it.
struct PressCase {
    // Shown by SCOPED_TRACE when a row fails; it plays no part in the translation.
    const char* name;
    // The character the layout puts on the key without Shift: the Shift+a row holds U'a' here and
    // "A" in its text. Zero for keys that have none, such as Esc and the arrows.
    char32_t layout_character;
    // The key by its place on a US keyboard, whatever is printed on it. The German row for Ctrl+z
    // therefore has PhysicalKey::y here and U'z' as its layout character.
    PhysicalKey key;
    KeyModifiers modifiers;
    // UTF-8, as the host sends it. std::nullopt means that no text event follows the key-down, and
    // deliver() then makes no call to text().
    std::optional<std::string> text;
    // The strokes of both events together, in order, each as character code and scan code. An
    // empty list means that the press must deliver nothing.
    std::vector<KeyStroke> expected;
};

// Plays one press the way a host does and gathers what comes out of both steps. The key-down has
// to go first, because the translator gives the text the scan code of the last key-down and drops
// it if that key was already answered.
std::vector<KeyStroke> deliver(KeyTranslator& translator, const PressCase& c, bool repeat = false) {
    std::vector<KeyStroke> strokes;
    const auto result = translator.press(KeyDown{c.key, c.layout_character, c.modifiers, repeat});
    // The stroke member is read for this action alone. A fullscreen toggle and a key that waits
    // for its text both add nothing here, so a test that must tell them apart calls press()
    // itself.
    if (result.action == KeyTranslator::Action::stroke) {
        strokes.push_back(result.stroke);
    }
    // Text is handed on even when press() already gave a stroke. A translator that failed to drop
    // it would show up as a second stroke: Alt+a would give (0, 1Eh) and then one for 'a', where
    // the row expects the first alone.
    if (c.text) {
        for (const KeyStroke stroke : translator.text(*c.text)) {
            strokes.push_back(stroke);
        }
    }
    return strokes;
}

// Spells strokes out for failure messages. Both numbers come out in decimal although the tables
// write scan codes in hex: {'a', 0x1E} reads "(97, 30) ". An empty list becomes "nothing", so that
// the message does not end in a blank.
std::string describe(const std::vector<KeyStroke>& strokes) {
    std::string text;
    for (const KeyStroke stroke : strokes) {
        text += '(';
        text += std::to_string(stroke.character);
        text += ", ";
        text += std::to_string(stroke.scan);
        text += ") ";
    }
    return text.empty() ? "nothing" : text;
}

// No modifier held and no lock on. NumLock counts as a modifier here, so a keypad row with this
// value is one with NumLock off.
constexpr KeyModifiers none{};
// Stands in the tables for a key to which the layout gives no character.
constexpr char32_t no_character = 0;

// Function keys show how modifiers pick the code: F1 is 3Bh alone, 54h with Shift, 5Eh with Ctrl
// and 68h with Alt, and F10 lies nine further on in the plain, Shift and Alt rows, as in 3Bh + 9 =
// 44h = 68. F11 and F12 do not continue those runs; F11 has 85h, 87h, 89h and 8Bh. On the keypad a
// digit results when exactly one of NumLock and Shift is on, otherwise the cursor key.
TEST(KeyTranslator, GivesTheBiosStrokeOfEveryKeyOnePerPress) {
    // With Ctrl, a Latin letter of the layout decides both numbers: 'z' is the 26th letter and
    // gets 2Ch, the scan code of Z, even when typed at the US Y position. A letter outside the
    // Latin alphabet falls back to the one at its position, so Cyrillic U+0444 on the A key gives
    // 1. Right Alt is Alt for F1, but with a key that types text it is AltGr, and the character of
    // the text wins. A character that code page 437 lacks, such as the euro sign, gives no stroke
    // at all.
    const PressCase cases[] = {
        // Keys without text.
        {"Esc", no_character, PhysicalKey::escape, none, std::nullopt, {{27, 0x01}}},
        {"Enter", no_character, PhysicalKey::enter, none, std::nullopt, {{13, 0x1C}}},
        {"keypad Enter", no_character, PhysicalKey::keypad_enter, none, std::nullopt, {{13, 0x1C}}},
        {"Ctrl+Enter", no_character, PhysicalKey::enter, KeyModifier::left_ctrl, std::nullopt, {{10, 0x1C}}},
        {"Backspace", no_character, PhysicalKey::backspace, none, std::nullopt, {{8, 0x0E}}},
        {"Ctrl+Backspace", no_character, PhysicalKey::backspace, KeyModifier::right_ctrl, std::nullopt, {{127, 0x0E}}},
        {"Tab", no_character, PhysicalKey::tab, none, std::nullopt, {{9, 0x0F}}},
        {"Shift+Tab", no_character, PhysicalKey::tab, KeyModifier::left_shift, std::nullopt, {{0, 0x0F}}},
        {"Up", no_character, PhysicalKey::up, none, std::nullopt, {{0, 0x48}}},
        {"Down", no_character, PhysicalKey::down, none, std::nullopt, {{0, 0x50}}},
        {"Left", no_character, PhysicalKey::left, none, std::nullopt, {{0, 0x4B}}},
        {"Right", no_character, PhysicalKey::right, none, std::nullopt, {{0, 0x4D}}},
        {"Shift+Right", no_character, PhysicalKey::right, KeyModifier::right_shift, std::nullopt, {{0, 0x4D}}},
        {"Ctrl+Left", no_character, PhysicalKey::left, KeyModifier::left_ctrl, std::nullopt, {{0, 0x73}}},
        {"Alt+Down", no_character, PhysicalKey::down, KeyModifier::left_alt, std::nullopt, {{0, 0xA0}}},
        {"Home", no_character, PhysicalKey::home, none, std::nullopt, {{0, 0x47}}},
        {"Ctrl+Home", no_character, PhysicalKey::home, KeyModifier::left_ctrl, std::nullopt, {{0, 0x77}}},
        {"End", no_character, PhysicalKey::end, none, std::nullopt, {{0, 0x4F}}},
        {"PgUp", no_character, PhysicalKey::page_up, none, std::nullopt, {{0, 0x49}}},
        {"Ctrl+PgUp", no_character, PhysicalKey::page_up, KeyModifier::left_ctrl, std::nullopt, {{0, 0x84}}},
        {"PgDn", no_character, PhysicalKey::page_down, none, std::nullopt, {{0, 0x51}}},
        {"Ins", no_character, PhysicalKey::insert, none, std::nullopt, {{0, 0x52}}},
        {"Del", no_character, PhysicalKey::delete_key, none, std::nullopt, {{0, 0x53}}},
        {"Ctrl+Del", no_character, PhysicalKey::delete_key, KeyModifier::left_ctrl, std::nullopt, {{0, 0x93}}},
        {"F1", no_character, PhysicalKey::f1, none, std::nullopt, {{0, 0x3B}}},
        {"Shift+F1", no_character, PhysicalKey::f1, KeyModifier::left_shift, std::nullopt, {{0, 0x54}}},
        {"Ctrl+F1", no_character, PhysicalKey::f1, KeyModifier::left_ctrl, std::nullopt, {{0, 0x5E}}},
        {"Alt+F1", no_character, PhysicalKey::f1, KeyModifier::left_alt, std::nullopt, {{0, 0x68}}},
        {"right Alt+F1", no_character, PhysicalKey::f1, KeyModifier::right_alt, std::nullopt, {{0, 0x68}}},
        {"F2", no_character, PhysicalKey::f2, none, std::nullopt, {{0, 60}}},
        {"F10", no_character, PhysicalKey::f10, none, std::nullopt, {{0, 68}}},
        {"Shift+F10", no_character, PhysicalKey::f10, KeyModifier::left_shift, std::nullopt, {{0, 0x5D}}},
        {"Alt+F10", no_character, PhysicalKey::f10, KeyModifier::left_alt, std::nullopt, {{0, 0x71}}},
        {"F11", no_character, PhysicalKey::f11, none, std::nullopt, {{0, 0x85}}},
        {"Shift+F11", no_character, PhysicalKey::f11, KeyModifier::left_shift, std::nullopt, {{0, 0x87}}},
        {"Ctrl+F11", no_character, PhysicalKey::f11, KeyModifier::left_ctrl, std::nullopt, {{0, 0x89}}},
        {"Alt+F11", no_character, PhysicalKey::f11, KeyModifier::left_alt, std::nullopt, {{0, 0x8B}}},
        {"F12", no_character, PhysicalKey::f12, none, std::nullopt, {{0, 0x86}}},
        {"Alt+F12", no_character, PhysicalKey::f12, KeyModifier::left_alt, std::nullopt, {{0, 0x8C}}},
        {"Ctrl+Break", no_character, PhysicalKey::pause, KeyModifier::left_ctrl, std::nullopt, {{0, 0}}},
        // Ctrl and Alt with letters and digits; SDL sends no text with Ctrl but does with Alt.
        {"Ctrl+a", U'a', PhysicalKey::a, KeyModifier::left_ctrl, std::nullopt, {{1, 0x1E}}},
        {"Ctrl+z", U'z', PhysicalKey::z, KeyModifier::right_ctrl, std::nullopt, {{26, 0x2C}}},
        {"Ctrl+Shift+C",
         U'c',
         PhysicalKey::c,
         KeyModifier::left_ctrl | KeyModifier::left_shift,
         std::nullopt,
         {{3, 0x2E}}},
        {"Ctrl+z on a German layout (US y position)",
         U'z',
         PhysicalKey::y,
         KeyModifier::left_ctrl,
         std::nullopt,
         {{26, 0x2C}}},
        {"Ctrl with a Cyrillic letter: the letter of its position",
         0x0444,
         PhysicalKey::a,
         KeyModifier::left_ctrl,
         std::nullopt,
         {{1, 0x1E}}},
        {"Ctrl+[", U'[', PhysicalKey::left_bracket, KeyModifier::left_ctrl, std::nullopt, {{0x1B, 0x1A}}},
        {"Ctrl+2", U'2', PhysicalKey::digit_2, KeyModifier::left_ctrl, std::nullopt, {{0, 0x03}}},
        {"Ctrl+comma has no code", U',', PhysicalKey::comma, KeyModifier::left_ctrl, std::nullopt, {}},
        {"Alt+a, its text dropped", U'a', PhysicalKey::a, KeyModifier::left_alt, "a", {{0, 0x1E}}},
        {"Alt+x", U'x', PhysicalKey::x, KeyModifier::left_alt, "x", {{0, 0x2D}}},
        {"Alt+1", U'1', PhysicalKey::digit_1, KeyModifier::left_alt, "1", {{0, 0x78}}},
        {"Alt+0", U'0', PhysicalKey::digit_0, KeyModifier::left_alt, "0", {{0, 0x81}}},
        {"Alt+Esc", no_character, PhysicalKey::escape, KeyModifier::left_alt, std::nullopt, {{0, 0x01}}},
        {"Ctrl+Alt+a counts as Alt",
         U'a',
         PhysicalKey::a,
         KeyModifier::left_alt | KeyModifier::left_ctrl,
         std::nullopt,
         {{0, 0x1E}}},
        // Text keys: the character from the text event, the scan code of the physical key.
        {"a", U'a', PhysicalKey::a, none, "a", {{'a', 0x1E}}},
        {"Shift+a", U'a', PhysicalKey::a, KeyModifier::left_shift, "A", {{'A', 0x1E}}},
        {"a with CapsLock", U'a', PhysicalKey::a, KeyModifier::caps_lock, "A", {{'A', 0x1E}}},
        {"x with NumLock and CapsLock on", U'x', PhysicalKey::x, KeyModifier::num_lock, "x", {{'x', 0x2D}}},
        {"X", U'x', PhysicalKey::x, KeyModifier::right_shift, "X", {{'X', 0x2D}}},
        {"1", U'1', PhysicalKey::digit_1, none, "1", {{'1', 0x02}}},
        {"0 with NumLock on", U'0', PhysicalKey::digit_0, KeyModifier::num_lock, "0", {{'0', 0x0B}}},
        {"period", U'.', PhysicalKey::period, none, ".", {{'.', 0x34}}},
        {"space", U' ', PhysicalKey::space, none, " ", {{' ', 0x39}}},
        {"AltGr+q on a German layout types @", U'q', PhysicalKey::q, KeyModifier::right_alt, "@", {{'@', 0x10}}},
        {"AltGr reported as mode switch", U'e', PhysicalKey::e, KeyModifier::alt_graph, "\xC3\xA9", {{0x82, 0x12}}},
        {"o umlaut on a German layout", 0xF6, PhysicalKey::semicolon, none, "\xC3\xB6", {{0x94, 0x27}}},
        {"section sign (German Shift+3)",
         U'3',
         PhysicalKey::digit_3,
         KeyModifier::left_shift,
         "\xC2\xA7",
         {{0x15, 0x04}}},
        {"euro sign has no code page 437 character", U'e', PhysicalKey::e, KeyModifier::right_alt, "\xE2\x82\xAC", {}},
        {"a character from an input method", U'a', PhysicalKey::a, none, "ab", {{'a', 0x1E}, {'b', 0}}},
        {"a key the keymap does not have", 0xE9, PhysicalKey::unknown, none, "\xC3\xA9", {{0x82, 0}}},
        // The keypad.
        {"keypad 5 with NumLock", no_character, PhysicalKey::keypad_5, KeyModifier::num_lock, "5", {{'5', 0x4C}}},
        {"keypad 5 without NumLock", no_character, PhysicalKey::keypad_5, none, std::nullopt, {{0, 0x4C}}},
        {"keypad 8 without NumLock is Up", no_character, PhysicalKey::keypad_8, none, std::nullopt, {{0, 0x48}}},
        {"Shift+keypad 7 with NumLock is Home",
         no_character,
         PhysicalKey::keypad_7,
         KeyModifier::num_lock | KeyModifier::left_shift,
         std::nullopt,
         {{0, 0x47}}},
        // A PC's Shift inverts NumLock: the digit, whether or not the system sends text.
        {"Shift+keypad 1 without NumLock is 1",
         no_character,
         PhysicalKey::keypad_1,
         KeyModifier::left_shift,
         std::nullopt,
         {{'1', 0x4F}}},
        {"Shift+keypad period without NumLock is a period, once",
         no_character,
         PhysicalKey::keypad_period,
         KeyModifier::right_shift,
         ".",
         {{'.', 0x53}}},
        {"Ctrl+keypad 4",
         no_character,
         PhysicalKey::keypad_4,
         KeyModifier::num_lock | KeyModifier::left_ctrl,
         std::nullopt,
         {{0, 0x73}}},
        {"keypad period without NumLock is Del",
         no_character,
         PhysicalKey::keypad_period,
         none,
         std::nullopt,
         {{0, 0x53}}},
        {"Alt+keypad 1 gives nothing",
         no_character,
         PhysicalKey::keypad_1,
         KeyModifier::num_lock | KeyModifier::left_alt,
         std::nullopt,
         {}},
        {"keypad plus", no_character, PhysicalKey::keypad_plus, none, "+", {{'+', 0x4E}}},
        {"Ctrl+keypad plus", no_character, PhysicalKey::keypad_plus, KeyModifier::left_ctrl, std::nullopt, {{0, 0x90}}},
        // Keys that give no stroke.
        {"Shift alone", no_character, PhysicalKey::left_shift, KeyModifier::left_shift, std::nullopt, {}},
        {"CapsLock", no_character, PhysicalKey::caps_lock, KeyModifier::caps_lock, std::nullopt, {}},
        {"Pause alone", no_character, PhysicalKey::pause, none, std::nullopt, {}},
        {"a media key", no_character, PhysicalKey::unknown, none, std::nullopt, {}},
    };
    for (const PressCase& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each row, so that a key-down or a dropped text of one row cannot change what the
        // next one gives.
        KeyTranslator translator;
        const auto got = deliver(translator, c);
        EXPECT_EQ(got, c.expected) << "got " << describe(got) << ", expected " << describe(c.expected);
    }
}

// Covers both Alt keys with both Enter keys, four combinations. The shortcut belongs to the host's
// window, so the program must not see an Enter from it, neither from the key-down nor from the
// text that may follow.
TEST(KeyTranslator, AltEnterTogglesFullscreenOnKeyDownOnlyAndNeverBecomesAStroke) {
    for (const KeyModifiers alt : {KeyModifiers(KeyModifier::left_alt), KeyModifiers(KeyModifier::right_alt)}) {
        for (const PhysicalKey enter : {PhysicalKey::enter, PhysicalKey::keypad_enter}) {
            KeyTranslator translator;
            EXPECT_EQ(translator.press(KeyDown{enter, no_character, alt, false}).action,
                      KeyTranslator::Action::toggle_fullscreen);
            // The fourth member marks a repeat. If repeats toggled as well, holding the keys down
            // would flip the screen back and forth.
            EXPECT_EQ(translator.press(KeyDown{enter, no_character, alt, true}).action, KeyTranslator::Action::none);
            // A host may still send a carriage return as the text of this press; it has to be
            // dropped, or the program would read an Enter.
            EXPECT_TRUE(translator.text("\r").empty());
        }
    }
}

// Follows the two ways a stroke can come out. F1 has no text, so press() returns the stroke
// together with its origin; the letter's stroke comes from text(), and its origin is asked for
// with text_origin(). The keyboard queue takes a repeated stroke only while it is empty, so a
// wrong origin would either lose typed keys or let a held key fill the queue.
TEST(KeyTranslator, RepeatsGiveRepeatedStrokes) {
    KeyTranslator translator;
    for (int repeat = 0; repeat < 3; ++repeat) {
        // The first round is the press itself and the next two are repeats. NumLock is on to show
        // that it does not count as a modifier for F1, which keeps its plain code 3Bh.
        const auto f1 = translator.press(KeyDown{PhysicalKey::f1, no_character, KeyModifier::num_lock, repeat > 0});
        EXPECT_EQ(f1.action, KeyTranslator::Action::stroke);
        EXPECT_EQ(f1.stroke, (KeyStroke{0, 0x3B}));
        EXPECT_EQ(f1.origin, repeat > 0 ? StrokeOrigin::repeated : StrokeOrigin::pressed);
    }
    std::vector<KeyStroke> typed;
    for (int repeat = 0; repeat < 3; ++repeat) {
        // A key that types text gives no stroke yet: its character is known only when the text
        // arrives, since Shift, CapsLock or a dead key may change it.
        EXPECT_EQ(translator.press(KeyDown{PhysicalKey::a, U'a', none, repeat > 0}).action,
                  KeyTranslator::Action::none);
        for (const KeyStroke stroke : translator.text("a")) {
            typed.push_back(stroke);
        }
        // The text's strokes are the key-down's: pressed first, then repeated.
        EXPECT_EQ(translator.text_origin(), repeat > 0 ? StrokeOrigin::repeated : StrokeOrigin::pressed);
    }
    // Repeats change the origin and nothing else, so the three strokes are equal.
    EXPECT_EQ(typed, (std::vector<KeyStroke>(3, KeyStroke{'a', 0x1E})));
}

// One translator goes through the whole sequence, because the subject is what it remembers from
// one key-down to the next. Each step depends on the ones before it, so a new case needs its own
// key-down first.
TEST(KeyTranslator, TextBelongsToTheLastKeyDownOnly) {
    KeyTranslator translator;
    // A text key, then a key delivered as a stroke: text after the stroke is not typed again.
    translator.press(KeyDown{PhysicalKey::a, U'a', none, false});
    EXPECT_EQ(translator.text("a"), (std::vector<KeyStroke>{{'a', 0x1E}}));
    translator.press(KeyDown{PhysicalKey::escape, no_character, none, false});
    // Esc was delivered by press(), which leaves no key for a text to belong to. Without that rule
    // this 'a' would be typed with the scan code of Esc.
    EXPECT_TRUE(translator.text("a").empty());
    // A modifier pressed between two keys hands no text on.
    translator.press(KeyDown{PhysicalKey::left_alt, no_character, KeyModifier::left_alt, false});
    EXPECT_TRUE(translator.text("x").empty());
    // A dead key gives no text itself; the next key carries the composed character.
    translator.press(KeyDown{PhysicalKey::apostrophe, U'\'', none, false});
    translator.press(KeyDown{PhysicalKey::e, U'e', none, false});
    // The bytes C3h A9h are U+00E9, which is 82h in code page 437. The scan code 12h is that of E,
    // the last key-down, not that of the apostrophe key which began the character.
    EXPECT_EQ(translator.text("\xC3\xA9"), (std::vector<KeyStroke>{{0x82, 0x12}}));
}

// Such combinations are left to the host's desktop. The modifier outweighs the rest: Super+Ctrl+a
// does not give the 1 of Ctrl+a, Super+Esc gives no Esc, and the text sent with Super+x is dropped
// too.
TEST(KeyTranslator, AKeyHeldWithAModifierThePcDidNotHaveDeliversNothing) {
    const PressCase cases[] = {
        {"Super+x", U'x', PhysicalKey::x, KeyModifier::super, "x", {}},
        {"Hyper+x", U'x', PhysicalKey::x, KeyModifier::hyper, "x", {}},
        {"Meta+x", U'x', PhysicalKey::x, KeyModifier::meta, "x", {}},
        {"Super+Shift+X", U'x', PhysicalKey::x, KeyModifier::super | KeyModifier::left_shift, "X", {}},
        {"Super+1", U'1', PhysicalKey::digit_1, KeyModifier::super, "1", {}},
        {"Super+Esc", no_character, PhysicalKey::escape, KeyModifier::super, std::nullopt, {}},
        {"Super+F1", no_character, PhysicalKey::f1, KeyModifier::super, std::nullopt, {}},
        {"Super+Ctrl+a", U'a', PhysicalKey::a, KeyModifier::super | KeyModifier::left_ctrl, std::nullopt, {}},
        {"Meta+keypad 5", no_character, PhysicalKey::keypad_5, KeyModifier::meta | KeyModifier::num_lock, "5", {}},
        {"the Super key itself", no_character, PhysicalKey::left_super, KeyModifier::super, std::nullopt, {}},
    };
    for (const PressCase& c : cases) {
        SCOPED_TRACE(c.name);
        KeyTranslator translator;
        const auto got = deliver(translator, c);
        EXPECT_EQ(got, c.expected) << "got " << describe(got);
    }
    // This one is kept for both checks below, to show that a suppressed key-down leaves nothing
    // behind that would swallow the next press.
    KeyTranslator translator;
    // Alt+Enter alone would toggle fullscreen; with Super held as well it must not, so the test
    // for foreign modifiers has to win over the shortcut.
    EXPECT_EQ(
        translator.press(KeyDown{PhysicalKey::enter, no_character, KeyModifier::left_alt | KeyModifier::super}).action,
        KeyTranslator::Action::none);
    // The same key right after, without the modifier, is a key again.
    EXPECT_EQ(deliver(translator, {"x", U'x', PhysicalKey::x, none, "x", {}}), (std::vector<KeyStroke>{{'x', 0x2D}}));
}

// The names are the values of a browser's KeyboardEvent.code, which tell the key's place and not
// its character. They must match exactly, case included: "KeyA" is found and "keya" is not. An
// unknown or empty name gives std::nullopt rather than PhysicalKey::unknown. Two spellings may
// lead to one kind of key, as MetaLeft and OSRight both do for the Super keys.
TEST(PhysicalKey, IsFoundByTheBrowsersKeyCodeName) {
    const struct {
        const char* name;
        std::optional<PhysicalKey> expected;
    } cases[] = {
        {"KeyA", PhysicalKey::a},
        {"KeyZ", PhysicalKey::z},
        {"Digit0", PhysicalKey::digit_0},
        {"Digit9", PhysicalKey::digit_9},
        {"F1", PhysicalKey::f1},
        {"F12", PhysicalKey::f12},
        {"ArrowLeft", PhysicalKey::left},
        {"ArrowDown", PhysicalKey::down},
        {"Numpad5", PhysicalKey::keypad_5},
        {"NumpadDecimal", PhysicalKey::keypad_period},
        {"NumpadEnter", PhysicalKey::keypad_enter},
        {"Enter", PhysicalKey::enter},
        {"Escape", PhysicalKey::escape},
        {"Backquote", PhysicalKey::grave},
        {"IntlBackslash", PhysicalKey::non_us_backslash},
        {"ShiftLeft", PhysicalKey::left_shift},
        {"AltRight", PhysicalKey::right_alt},
        {"MetaLeft", PhysicalKey::left_super},
        {"OSRight", PhysicalKey::right_super},
        {"Delete", PhysicalKey::delete_key},
        // Names of keys the PC keyboard did not have, and no key at all.
        {"F13", std::nullopt},
        {"MediaPlayPause", std::nullopt},
        {"IntlYen", std::nullopt},
        {"keya", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(physical_key_from_name(c.name), c.expected);
    }
    // Every key a browser names reaches the BIOS scan code of its place.
    EXPECT_EQ(bios_scan_code(*physical_key_from_name("KeyQ")), 0x10);
    // The result is dereferenced without a check, so a name used here must be one the lookup
    // knows. 52h is also the code of Ins, which shares this key.
    EXPECT_EQ(bios_scan_code(*physical_key_from_name("Numpad0")), 0x52);
}

// Some codes have two characters: U+00DF and U+03B2 both give E1h, U+00B5 and U+03BC both give
// E6h. Codes below 20h can be typed through their printed signs, as the section sign gives 15h,
// but the control characters themselves give nothing, so text cannot pass for Enter, Tab or Esc.
// For the same reason the note U+266A is refused: its place in the code page is 13, the code of
// Enter.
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
        // The cast makes the code point print as a number, in lower case and without leading
        // zeros: U+20ac, U+e9.
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<std::uint32_t>(c.code_point));
        EXPECT_EQ(code_page_437_from_unicode(c.code_point), c.expected);
    }
    // Every code from 80h to FFh is reached by exactly one character of the table.
    int reached = 0;
    // Runs over U+0080 to U+25FF, which takes in the black square U+25A0 for FEh near its upper
    // end.
    for (char32_t code_point = 0x80; code_point < 0x2600; ++code_point) {
        const auto code = code_page_437_from_unicode(code_point);
        // Adds one for each character that reaches the upper half. The test of the code itself
        // keeps out signs such as U+00A7 and U+2302, which map to 15h and 7Fh. The four named code
        // points are second characters for a code and would count it twice, as U+03B2 would E1h
        // after U+00DF; an alias added to the mapping in this range has to be named here too.
        reached += code && *code >= 0x80 && code_point != 0x03B2 && code_point != 0x03BC && code_point != 0x2126 &&
                   code_point != 0x2208;
    }
    // 80h to FFh is 256 - 128 = 128 codes.
    EXPECT_EQ(reached, 128);
}

// Malformed bytes vanish without a replacement character, and decoding goes on at the next byte
// that can start a character. Typed text therefore loses at most the broken part.
TEST(DecodeUtf8, SkipsMalformedSequences) {
    // C3h carries the bits 3 and A9h the bits 29h: 3 * 64 + 41 = 233 = E9h.
    EXPECT_EQ(decode_utf8("a\xC3\xA9z"), (std::vector<char32_t>{U'a', 0xE9, U'z'}));
    // Three and four bytes in a row: E2h 95h 94h is 2000h + 540h + 14h = 2554h, and the last four
    // make a code point above FFFFh, which needs the full width of char32_t.
    EXPECT_EQ(decode_utf8("\xE2\x95\x94\xF0\x9F\x98\x80"), (std::vector<char32_t>{0x2554, 0x1F600}));
    EXPECT_EQ(decode_utf8("\xC3"), std::vector<char32_t>{});  // cut short
    // C0h AFh would decode to 2Fh, a character that fits in one byte, and UTF-8 allows the
    // shortest form only. The literal is split because 'b' is a hex digit and would otherwise be
    // read as part of the escape; the same holds for the 'c' and 'e' below.
    EXPECT_EQ(decode_utf8("\xC0\xAF"
                          "b"),
              (std::vector<char32_t>{U'b'}));  // overlong '/'
    // The three bytes add up to D000h + 800h = D800h, the first surrogate, which is not a
    // character in its own right.
    EXPECT_EQ(decode_utf8("\xED\xA0\x80"
                          "c"),
              (std::vector<char32_t>{U'c'}));  // a surrogate
    // FFh never starts a character and 80h only continues one. C3h wants a continuation byte but
    // meets 'e', which must be kept as a character of its own and not be swallowed with the broken
    // lead byte.
    EXPECT_EQ(decode_utf8("\xFF\x80"
                          "d\xC3"
                          "e"),
              (std::vector<char32_t>{U'd', U'e'}));
    // The length is given because a string_view made from the bare literal would end at the zero
    // byte. Zero is decoded like any other character; it is code_page_437_from_unicode that later
    // gives nothing for it.
    EXPECT_EQ(decode_utf8(std::string_view("\0x", 2)), (std::vector<char32_t>{0, U'x'}));
}

// The function sees the key alone, so these are the codes without modifiers. The other codes, such
// as 73h for Ctrl+Left in place of 4Bh, show only in what the translator returns.
TEST(BiosScanCode, IsThePhysicalKeysCodeOrZero) {
    EXPECT_EQ(bios_scan_code(PhysicalKey::escape), 0x01);
    EXPECT_EQ(bios_scan_code(PhysicalKey::q), 0x10);
    EXPECT_EQ(bios_scan_code(PhysicalKey::m), 0x32);
    EXPECT_EQ(bios_scan_code(PhysicalKey::non_us_backslash), 0x56);
    EXPECT_EQ(bios_scan_code(PhysicalKey::keypad_0), 0x52);
    EXPECT_EQ(bios_scan_code(PhysicalKey::f12), 0x86);
    // Shift has a scan code although pressing it gives no stroke, so a code other than zero does
    // not mean that the key delivers something.
    EXPECT_EQ(bios_scan_code(PhysicalKey::right_shift), 0x36);
    // Zero is also what the translator puts beside a character whose key is unknown, as in the row
    // that expects {0x82, 0}.
    EXPECT_EQ(bios_scan_code(PhysicalKey::unknown), 0);
    EXPECT_EQ(bios_scan_code(PhysicalKey::unknown), 0);
}

}  // namespace
}  // namespace quorvale
