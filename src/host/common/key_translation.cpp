#include "host/common/key_translation.hpp"

#include <array>
#include <span>

#include "host/common/code_page_437.hpp"

namespace quorvale {

namespace {

constexpr KeyStroke stroke(std::uint8_t character, std::uint8_t scan) {
    return KeyStroke{character, scan};
}
constexpr std::optional<KeyStroke> no_stroke = std::nullopt;

// Keys without text, by physical key, as the PC keyboard BIOS queues them alone and with
// Shift, Ctrl or Alt (Alt before Ctrl before Shift, as the BIOS decides). The grey cursor
// and editing keys come with character 0, as the BIOS's compatible read function gives
// them; the keypad's Enter comes with the main Enter's scan code 1Ch for the same reason.
struct SpecialKey {
    PhysicalKey key;
    std::optional<KeyStroke> normal;
    std::optional<KeyStroke> shifted;
    std::optional<KeyStroke> with_ctrl;
    std::optional<KeyStroke> with_alt;
};

constexpr SpecialKey function_key(PhysicalKey key, std::uint8_t normal, std::uint8_t shifted, std::uint8_t with_ctrl,
                                  std::uint8_t with_alt) {
    return {key, stroke(0, normal), stroke(0, shifted), stroke(0, with_ctrl), stroke(0, with_alt)};
}

constexpr std::array special_keys = {
    SpecialKey{PhysicalKey::escape, stroke(27, 0x01), stroke(27, 0x01), stroke(27, 0x01), stroke(0, 0x01)},
    SpecialKey{PhysicalKey::backspace, stroke(8, 0x0E), stroke(8, 0x0E), stroke(127, 0x0E), stroke(0, 0x0E)},
    SpecialKey{PhysicalKey::tab, stroke(9, 0x0F), stroke(0, 0x0F), stroke(0, 0x94), stroke(0, 0xA5)},
    SpecialKey{PhysicalKey::enter, stroke(13, 0x1C), stroke(13, 0x1C), stroke(10, 0x1C), stroke(0, 0x1C)},
    SpecialKey{PhysicalKey::keypad_enter, stroke(13, 0x1C), stroke(13, 0x1C), stroke(10, 0x1C), stroke(0, 0xA6)},
    function_key(PhysicalKey::f1, 0x3B, 0x54, 0x5E, 0x68),
    function_key(PhysicalKey::f2, 0x3C, 0x55, 0x5F, 0x69),
    function_key(PhysicalKey::f3, 0x3D, 0x56, 0x60, 0x6A),
    function_key(PhysicalKey::f4, 0x3E, 0x57, 0x61, 0x6B),
    function_key(PhysicalKey::f5, 0x3F, 0x58, 0x62, 0x6C),
    function_key(PhysicalKey::f6, 0x40, 0x59, 0x63, 0x6D),
    function_key(PhysicalKey::f7, 0x41, 0x5A, 0x64, 0x6E),
    function_key(PhysicalKey::f8, 0x42, 0x5B, 0x65, 0x6F),
    function_key(PhysicalKey::f9, 0x43, 0x5C, 0x66, 0x70),
    function_key(PhysicalKey::f10, 0x44, 0x5D, 0x67, 0x71),
    function_key(PhysicalKey::f11, 0x85, 0x87, 0x89, 0x8B),
    function_key(PhysicalKey::f12, 0x86, 0x88, 0x8A, 0x8C),
    function_key(PhysicalKey::insert, 0x52, 0x52, 0x92, 0xA2),
    function_key(PhysicalKey::delete_key, 0x53, 0x53, 0x93, 0xA3),
    function_key(PhysicalKey::home, 0x47, 0x47, 0x77, 0x97),
    function_key(PhysicalKey::end, 0x4F, 0x4F, 0x75, 0x9F),
    function_key(PhysicalKey::page_up, 0x49, 0x49, 0x84, 0x99),
    function_key(PhysicalKey::page_down, 0x51, 0x51, 0x76, 0xA1),
    function_key(PhysicalKey::up, 0x48, 0x48, 0x8D, 0x98),
    function_key(PhysicalKey::down, 0x50, 0x50, 0x91, 0xA0),
    function_key(PhysicalKey::left, 0x4B, 0x4B, 0x73, 0x9B),
    function_key(PhysicalKey::right, 0x4D, 0x4D, 0x74, 0x9D),
    // Ctrl+Break queues an empty stroke and nothing else; Pause alone queues nothing.
    SpecialKey{PhysicalKey::pause, no_stroke, no_stroke, stroke(0, 0x00), no_stroke},
};

// The keypad's digit keys: a digit while NumLock is on, unless Shift inverts it; the cursor
// and editing functions otherwise, and with Ctrl always. With NumLock on the digit comes as
// the system's text (the layout's decimal separator for the period key); Shift with NumLock
// off gives the digit by the PC's rule, which the system's keymap (X's among them) does not
// follow, so it is made here. Alt with the keypad was the BIOS's way of typing a character by
// its number, which is not offered here: no stroke.
struct KeypadKey {
    PhysicalKey key;
    std::uint8_t scan;
    std::uint8_t ctrl_scan;
    char character;
};

constexpr std::array keypad_keys = {
    KeypadKey{PhysicalKey::keypad_7, 0x47, 0x77, '7'},      KeypadKey{PhysicalKey::keypad_8, 0x48, 0x8D, '8'},
    KeypadKey{PhysicalKey::keypad_9, 0x49, 0x84, '9'},      KeypadKey{PhysicalKey::keypad_4, 0x4B, 0x73, '4'},
    KeypadKey{PhysicalKey::keypad_5, 0x4C, 0x8F, '5'},      KeypadKey{PhysicalKey::keypad_6, 0x4D, 0x74, '6'},
    KeypadKey{PhysicalKey::keypad_1, 0x4F, 0x75, '1'},      KeypadKey{PhysicalKey::keypad_2, 0x50, 0x91, '2'},
    KeypadKey{PhysicalKey::keypad_3, 0x51, 0x76, '3'},      KeypadKey{PhysicalKey::keypad_0, 0x52, 0x92, '0'},
    KeypadKey{PhysicalKey::keypad_period, 0x53, 0x93, '.'},
};

// The keypad's operator keys: always text alone or with Shift; their own BIOS codes with
// Ctrl or Alt.
struct KeypadOperator {
    PhysicalKey key;
    std::uint8_t scan;
    KeyStroke with_ctrl;
    KeyStroke with_alt;
};

constexpr std::array keypad_operators = {
    KeypadOperator{PhysicalKey::keypad_divide, 0x35, stroke(0, 0x95), stroke(0, 0xA4)},
    KeypadOperator{PhysicalKey::keypad_multiply, 0x37, stroke(0, 0x96), stroke(0, 0x37)},
    KeypadOperator{PhysicalKey::keypad_minus, 0x4A, stroke(0, 0x8E), stroke(0, 0x4A)},
    KeypadOperator{PhysicalKey::keypad_plus, 0x4E, stroke(0, 0x90), stroke(0, 0x4E)},
};

// The text keys of the main block, by position on a US keyboard, with their BIOS scan codes.
struct ScanCode {
    PhysicalKey key;
    std::uint8_t scan;
};

constexpr std::array main_block_scan_codes = {
    ScanCode{PhysicalKey::a, 0x1E},
    ScanCode{PhysicalKey::b, 0x30},
    ScanCode{PhysicalKey::c, 0x2E},
    ScanCode{PhysicalKey::d, 0x20},
    ScanCode{PhysicalKey::e, 0x12},
    ScanCode{PhysicalKey::f, 0x21},
    ScanCode{PhysicalKey::g, 0x22},
    ScanCode{PhysicalKey::h, 0x23},
    ScanCode{PhysicalKey::i, 0x17},
    ScanCode{PhysicalKey::j, 0x24},
    ScanCode{PhysicalKey::k, 0x25},
    ScanCode{PhysicalKey::l, 0x26},
    ScanCode{PhysicalKey::m, 0x32},
    ScanCode{PhysicalKey::n, 0x31},
    ScanCode{PhysicalKey::o, 0x18},
    ScanCode{PhysicalKey::p, 0x19},
    ScanCode{PhysicalKey::q, 0x10},
    ScanCode{PhysicalKey::r, 0x13},
    ScanCode{PhysicalKey::s, 0x1F},
    ScanCode{PhysicalKey::t, 0x14},
    ScanCode{PhysicalKey::u, 0x16},
    ScanCode{PhysicalKey::v, 0x2F},
    ScanCode{PhysicalKey::w, 0x11},
    ScanCode{PhysicalKey::x, 0x2D},
    ScanCode{PhysicalKey::y, 0x15},
    ScanCode{PhysicalKey::z, 0x2C},
    ScanCode{PhysicalKey::digit_1, 0x02},
    ScanCode{PhysicalKey::digit_2, 0x03},
    ScanCode{PhysicalKey::digit_3, 0x04},
    ScanCode{PhysicalKey::digit_4, 0x05},
    ScanCode{PhysicalKey::digit_5, 0x06},
    ScanCode{PhysicalKey::digit_6, 0x07},
    ScanCode{PhysicalKey::digit_7, 0x08},
    ScanCode{PhysicalKey::digit_8, 0x09},
    ScanCode{PhysicalKey::digit_9, 0x0A},
    ScanCode{PhysicalKey::digit_0, 0x0B},
    ScanCode{PhysicalKey::minus, 0x0C},
    ScanCode{PhysicalKey::equals, 0x0D},
    ScanCode{PhysicalKey::left_bracket, 0x1A},
    ScanCode{PhysicalKey::right_bracket, 0x1B},
    ScanCode{PhysicalKey::semicolon, 0x27},
    ScanCode{PhysicalKey::apostrophe, 0x28},
    ScanCode{PhysicalKey::grave, 0x29},
    ScanCode{PhysicalKey::backslash, 0x2B},
    ScanCode{PhysicalKey::non_us_hash, 0x2B},
    ScanCode{PhysicalKey::comma, 0x33},
    ScanCode{PhysicalKey::period, 0x34},
    ScanCode{PhysicalKey::slash, 0x35},
    ScanCode{PhysicalKey::space, 0x39},
    ScanCode{PhysicalKey::non_us_backslash, 0x56},
};

// Scan codes of the keys that are neither text nor in the tables above, for completeness
// of bios_scan_code.
constexpr std::array other_scan_codes = {
    ScanCode{PhysicalKey::left_ctrl, 0x1D},   ScanCode{PhysicalKey::right_ctrl, 0x1D},
    ScanCode{PhysicalKey::left_shift, 0x2A},  ScanCode{PhysicalKey::right_shift, 0x36},
    ScanCode{PhysicalKey::left_alt, 0x38},    ScanCode{PhysicalKey::right_alt, 0x38},
    ScanCode{PhysicalKey::caps_lock, 0x3A},   ScanCode{PhysicalKey::num_lock, 0x45},
    ScanCode{PhysicalKey::scroll_lock, 0x46},
};

// Ctrl with a key that is not a letter: the few the BIOS gives a code to, by position.
struct ComboKey {
    PhysicalKey key;
    KeyStroke result;
};

constexpr std::array ctrl_combinations = {
    ComboKey{PhysicalKey::left_bracket, stroke(0x1B, 0x1A)}, ComboKey{PhysicalKey::right_bracket, stroke(0x1D, 0x1B)},
    ComboKey{PhysicalKey::backslash, stroke(0x1C, 0x2B)},    ComboKey{PhysicalKey::non_us_hash, stroke(0x1C, 0x2B)},
    ComboKey{PhysicalKey::minus, stroke(0x1F, 0x0C)},        ComboKey{PhysicalKey::digit_2, stroke(0x00, 0x03)},
    ComboKey{PhysicalKey::digit_6, stroke(0x1E, 0x07)},      ComboKey{PhysicalKey::space, stroke(0x20, 0x39)},
};

// Alt with a key that is not a letter, by position: the digit row has codes of its own.
constexpr std::array alt_combinations = {
    ComboKey{PhysicalKey::digit_1, stroke(0, 0x78)},      ComboKey{PhysicalKey::digit_2, stroke(0, 0x79)},
    ComboKey{PhysicalKey::digit_3, stroke(0, 0x7A)},      ComboKey{PhysicalKey::digit_4, stroke(0, 0x7B)},
    ComboKey{PhysicalKey::digit_5, stroke(0, 0x7C)},      ComboKey{PhysicalKey::digit_6, stroke(0, 0x7D)},
    ComboKey{PhysicalKey::digit_7, stroke(0, 0x7E)},      ComboKey{PhysicalKey::digit_8, stroke(0, 0x7F)},
    ComboKey{PhysicalKey::digit_9, stroke(0, 0x80)},      ComboKey{PhysicalKey::digit_0, stroke(0, 0x81)},
    ComboKey{PhysicalKey::minus, stroke(0, 0x82)},        ComboKey{PhysicalKey::equals, stroke(0, 0x83)},
    ComboKey{PhysicalKey::left_bracket, stroke(0, 0x1A)}, ComboKey{PhysicalKey::right_bracket, stroke(0, 0x1B)},
    ComboKey{PhysicalKey::semicolon, stroke(0, 0x27)},    ComboKey{PhysicalKey::apostrophe, stroke(0, 0x28)},
    ComboKey{PhysicalKey::grave, stroke(0, 0x29)},        ComboKey{PhysicalKey::backslash, stroke(0, 0x2B)},
    ComboKey{PhysicalKey::non_us_hash, stroke(0, 0x2B)},  ComboKey{PhysicalKey::comma, stroke(0, 0x33)},
    ComboKey{PhysicalKey::period, stroke(0, 0x34)},       ComboKey{PhysicalKey::slash, stroke(0, 0x35)},
    ComboKey{PhysicalKey::space, stroke(0x20, 0x39)},
};

// Characters that look the same as a code page 437 glyph and are typed in its place: the
// Greek letters beside the sharp s, micro and ohm signs, the element-of sign, and the house.
struct Alias {
    char32_t code_point;
    std::uint8_t code;
};

constexpr std::array code_page_437_aliases = {
    Alias{0x03B2, 0xE1}, Alias{0x03BC, 0xE6}, Alias{0x2126, 0xEA}, Alias{0x2208, 0xEE},
    Alias{0x2302, 0x7F}, Alias{0x00B6, 0x14}, Alias{0x00A7, 0x15},
};

template <typename Table>
auto find_by_key(const Table& table, PhysicalKey key) -> const typename Table::value_type* {
    for (const auto& entry : table) {
        if (entry.key == key) {
            return &entry;
        }
    }
    return nullptr;
}

// The letter a key stands for in the user's layout, or, when the layout gives no Latin
// letter, the letter of its position on a US keyboard; 0 for keys that are no letter.
char letter_of(char32_t layout_character, PhysicalKey key) {
    if (layout_character >= U'a' && layout_character <= U'z') {
        return static_cast<char>(layout_character);
    }
    const bool letter_position = key >= PhysicalKey::a && key <= PhysicalKey::z;
    if ((layout_character >= 0x80 || layout_character == 0) && letter_position) {
        return static_cast<char>('a' + (static_cast<int>(key) - static_cast<int>(PhysicalKey::a)));
    }
    return 0;
}

std::uint8_t letter_scan_code(char letter) {
    return bios_scan_code(static_cast<PhysicalKey>(static_cast<int>(PhysicalKey::a) + (letter - 'a')));
}

bool is_printable(char32_t layout_character) {
    return layout_character >= 0x20 && layout_character != 0x7F;
}

}  // namespace

std::uint8_t bios_scan_code(PhysicalKey key) {
    for (const auto* table_entry : {find_by_key(main_block_scan_codes, key), find_by_key(other_scan_codes, key)}) {
        if (table_entry != nullptr) {
            return table_entry->scan;
        }
    }
    if (const auto* entry = find_by_key(keypad_keys, key)) {
        return entry->scan;
    }
    if (const auto* entry = find_by_key(keypad_operators, key)) {
        return entry->scan;
    }
    if (const auto* entry = find_by_key(special_keys, key); entry != nullptr && entry->normal) {
        return entry->normal->scan;
    }
    return 0;
}

KeyTranslator::PressResult KeyTranslator::press(const KeyDown& down) {
    // Whatever text follows belongs to this press; until it is known to want text, none.
    text_expected_ = false;
    first_character_ = true;
    text_scan_ = 0;
    text_origin_ = down.repeat ? StrokeOrigin::repeated : StrokeOrigin::pressed;

    // A key held with a modifier the PC keyboard did not have is no PC key at all, and its
    // text (SDL sends some with Super) is dropped with it.
    if (down.modifiers.any_of(foreign_modifiers)) {
        return {};
    }
    const PhysicalKey key = down.key;
    const bool shift = down.modifiers.any_of(any_shift);
    const bool ctrl = down.modifiers.any_of(any_ctrl);
    // Either Alt key counts as Alt for keys without text. With text keys the right Alt is
    // AltGr, which many layouts use to type characters: only the left Alt makes Alt+letter.
    const bool alt = down.modifiers.any_of(any_alt);
    const bool left_alt = down.modifiers.any_of(KeyModifier::left_alt);
    const bool num_lock = down.modifiers.any_of(KeyModifier::num_lock);
    const auto deliver = [origin = text_origin_](std::optional<KeyStroke> result) {
        return result ? PressResult{Action::stroke, *result, origin} : PressResult{};
    };

    if ((key == PhysicalKey::enter || key == PhysicalKey::keypad_enter) && alt) {
        return down.repeat ? PressResult{} : PressResult{Action::toggle_fullscreen, {0, 0}};
    }
    if (const SpecialKey* special = find_by_key(special_keys, key)) {
        return deliver(alt     ? special->with_alt
                       : ctrl  ? special->with_ctrl
                       : shift ? special->shifted
                               : special->normal);
    }
    if (const KeypadKey* keypad = find_by_key(keypad_keys, key)) {
        if (alt) {
            return {};
        }
        if (ctrl) {
            return deliver(stroke(0, keypad->ctrl_scan));
        }
        if (num_lock && !shift) {
            text_expected_ = true;
            text_scan_ = keypad->scan;
            return {};
        }
        if (shift && !num_lock) {
            // Any text the system sends for it as well is not typed twice: none is expected.
            return deliver(stroke(static_cast<std::uint8_t>(keypad->character), keypad->scan));
        }
        return deliver(stroke(0, keypad->scan));
    }
    if (const KeypadOperator* keypad = find_by_key(keypad_operators, key)) {
        if (alt) {
            return deliver(keypad->with_alt);
        }
        if (ctrl) {
            return deliver(keypad->with_ctrl);
        }
        text_expected_ = true;
        text_scan_ = keypad->scan;
        return {};
    }
    const ScanCode* text_key = find_by_key(main_block_scan_codes, key);
    if (text_key == nullptr && !is_printable(down.layout_character)) {
        return {};  // a modifier alone, a lock key, or a key the PC keyboard did not have
    }
    if (left_alt || ctrl) {
        if (const char letter = letter_of(down.layout_character, key)) {
            return deliver(left_alt ? stroke(0, letter_scan_code(letter))
                                    : stroke(static_cast<std::uint8_t>(letter - 'a' + 1), letter_scan_code(letter)));
        }
        const ComboKey* combination = find_by_key(
            left_alt ? std::span<const ComboKey>(alt_combinations) : std::span<const ComboKey>(ctrl_combinations), key);
        return deliver(combination != nullptr ? std::optional<KeyStroke>(combination->result) : no_stroke);
    }
    text_expected_ = true;
    text_scan_ = text_key != nullptr ? text_key->scan : 0;
    return {};
}

std::vector<KeyStroke> KeyTranslator::text(std::string_view utf8) {
    std::vector<KeyStroke> strokes;
    if (!text_expected_) {
        return strokes;
    }
    for (const char32_t code_point : decode_utf8(utf8)) {
        if (const auto code = code_page_437_from_unicode(code_point)) {
            // Only the first character of a press comes from its key; text that an input
            // method adds has no key of its own.
            strokes.push_back(stroke(*code, first_character_ ? text_scan_ : 0));
            first_character_ = false;
        }
    }
    return strokes;
}

std::optional<std::uint8_t> code_page_437_from_unicode(char32_t code_point) {
    if (code_point >= 0x20 && code_point < 0x7F) {
        return static_cast<std::uint8_t>(code_point);
    }
    for (std::size_t code = 0x80; code < code_page_437_unicode.size(); ++code) {
        if (code_page_437_unicode[code] == code_point) {
            return static_cast<std::uint8_t>(code);
        }
    }
    for (const Alias& alias : code_page_437_aliases) {
        if (alias.code_point == code_point) {
            return alias.code;
        }
    }
    return std::nullopt;
}

std::vector<char32_t> decode_utf8(std::string_view utf8) {
    std::vector<char32_t> code_points;
    std::size_t index = 0;
    while (index < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[index]);
        int length = 0;
        char32_t value = 0;
        char32_t smallest = 0;
        if (lead < 0x80) {
            length = 1;
            value = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            value = lead & 0x1F;
            smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            value = lead & 0x0F;
            smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            value = lead & 0x07;
            smallest = 0x10000;
        } else {
            ++index;  // a continuation byte or an invalid lead byte
            continue;
        }
        int taken = 1;
        while (taken < length && index + taken < utf8.size() &&
               (static_cast<unsigned char>(utf8[index + taken]) & 0xC0) == 0x80) {
            value = (value << 6) | (static_cast<unsigned char>(utf8[index + taken]) & 0x3F);
            ++taken;
        }
        index += taken;
        const bool complete = taken == length;
        const bool valid = value >= smallest && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
        if (complete && valid) {
            code_points.push_back(value);
        }
    }
    return code_points;
}

}  // namespace quorvale
