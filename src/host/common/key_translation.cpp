#include "host/common/key_translation.hpp"

#include <array>
#include <span>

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
    SDL_Scancode scancode;
    std::optional<KeyStroke> normal;
    std::optional<KeyStroke> shifted;
    std::optional<KeyStroke> with_ctrl;
    std::optional<KeyStroke> with_alt;
};

constexpr SpecialKey function_key(SDL_Scancode scancode, std::uint8_t normal, std::uint8_t shifted,
                                  std::uint8_t with_ctrl, std::uint8_t with_alt) {
    return {scancode, stroke(0, normal), stroke(0, shifted), stroke(0, with_ctrl), stroke(0, with_alt)};
}

constexpr std::array special_keys = {
    SpecialKey{SDL_SCANCODE_ESCAPE, stroke(27, 0x01), stroke(27, 0x01), stroke(27, 0x01), stroke(0, 0x01)},
    SpecialKey{SDL_SCANCODE_BACKSPACE, stroke(8, 0x0E), stroke(8, 0x0E), stroke(127, 0x0E), stroke(0, 0x0E)},
    SpecialKey{SDL_SCANCODE_TAB, stroke(9, 0x0F), stroke(0, 0x0F), stroke(0, 0x94), stroke(0, 0xA5)},
    SpecialKey{SDL_SCANCODE_RETURN, stroke(13, 0x1C), stroke(13, 0x1C), stroke(10, 0x1C), stroke(0, 0x1C)},
    SpecialKey{SDL_SCANCODE_KP_ENTER, stroke(13, 0x1C), stroke(13, 0x1C), stroke(10, 0x1C), stroke(0, 0xA6)},
    function_key(SDL_SCANCODE_F1, 0x3B, 0x54, 0x5E, 0x68),
    function_key(SDL_SCANCODE_F2, 0x3C, 0x55, 0x5F, 0x69),
    function_key(SDL_SCANCODE_F3, 0x3D, 0x56, 0x60, 0x6A),
    function_key(SDL_SCANCODE_F4, 0x3E, 0x57, 0x61, 0x6B),
    function_key(SDL_SCANCODE_F5, 0x3F, 0x58, 0x62, 0x6C),
    function_key(SDL_SCANCODE_F6, 0x40, 0x59, 0x63, 0x6D),
    function_key(SDL_SCANCODE_F7, 0x41, 0x5A, 0x64, 0x6E),
    function_key(SDL_SCANCODE_F8, 0x42, 0x5B, 0x65, 0x6F),
    function_key(SDL_SCANCODE_F9, 0x43, 0x5C, 0x66, 0x70),
    function_key(SDL_SCANCODE_F10, 0x44, 0x5D, 0x67, 0x71),
    function_key(SDL_SCANCODE_F11, 0x85, 0x87, 0x89, 0x8B),
    function_key(SDL_SCANCODE_F12, 0x86, 0x88, 0x8A, 0x8C),
    function_key(SDL_SCANCODE_INSERT, 0x52, 0x52, 0x92, 0xA2),
    function_key(SDL_SCANCODE_DELETE, 0x53, 0x53, 0x93, 0xA3),
    function_key(SDL_SCANCODE_HOME, 0x47, 0x47, 0x77, 0x97),
    function_key(SDL_SCANCODE_END, 0x4F, 0x4F, 0x75, 0x9F),
    function_key(SDL_SCANCODE_PAGEUP, 0x49, 0x49, 0x84, 0x99),
    function_key(SDL_SCANCODE_PAGEDOWN, 0x51, 0x51, 0x76, 0xA1),
    function_key(SDL_SCANCODE_UP, 0x48, 0x48, 0x8D, 0x98),
    function_key(SDL_SCANCODE_DOWN, 0x50, 0x50, 0x91, 0xA0),
    function_key(SDL_SCANCODE_LEFT, 0x4B, 0x4B, 0x73, 0x9B),
    function_key(SDL_SCANCODE_RIGHT, 0x4D, 0x4D, 0x74, 0x9D),
    // Ctrl+Break queues an empty stroke and nothing else; Pause alone queues nothing.
    SpecialKey{SDL_SCANCODE_PAUSE, no_stroke, no_stroke, stroke(0, 0x00), no_stroke},
};

// The keypad's digit keys: a digit (text) while NumLock is on, unless Shift inverts it; the
// cursor and editing functions otherwise, and with Ctrl always. Alt with the keypad was the
// BIOS's way of typing a character by its number, which is not offered here: no stroke.
struct KeypadKey {
    SDL_Scancode scancode;
    std::uint8_t scan;
    std::uint8_t ctrl_scan;
};

constexpr std::array keypad_keys = {
    KeypadKey{SDL_SCANCODE_KP_7, 0x47, 0x77},      KeypadKey{SDL_SCANCODE_KP_8, 0x48, 0x8D},
    KeypadKey{SDL_SCANCODE_KP_9, 0x49, 0x84},      KeypadKey{SDL_SCANCODE_KP_4, 0x4B, 0x73},
    KeypadKey{SDL_SCANCODE_KP_5, 0x4C, 0x8F},      KeypadKey{SDL_SCANCODE_KP_6, 0x4D, 0x74},
    KeypadKey{SDL_SCANCODE_KP_1, 0x4F, 0x75},      KeypadKey{SDL_SCANCODE_KP_2, 0x50, 0x91},
    KeypadKey{SDL_SCANCODE_KP_3, 0x51, 0x76},      KeypadKey{SDL_SCANCODE_KP_0, 0x52, 0x92},
    KeypadKey{SDL_SCANCODE_KP_PERIOD, 0x53, 0x93},
};

// The keypad's operator keys: always text alone or with Shift; their own BIOS codes with
// Ctrl or Alt.
struct KeypadOperator {
    SDL_Scancode scancode;
    std::uint8_t scan;
    KeyStroke with_ctrl;
    KeyStroke with_alt;
};

constexpr std::array keypad_operators = {
    KeypadOperator{SDL_SCANCODE_KP_DIVIDE, 0x35, stroke(0, 0x95), stroke(0, 0xA4)},
    KeypadOperator{SDL_SCANCODE_KP_MULTIPLY, 0x37, stroke(0, 0x96), stroke(0, 0x37)},
    KeypadOperator{SDL_SCANCODE_KP_MINUS, 0x4A, stroke(0, 0x8E), stroke(0, 0x4A)},
    KeypadOperator{SDL_SCANCODE_KP_PLUS, 0x4E, stroke(0, 0x90), stroke(0, 0x4E)},
};

// The text keys of the main block, by position on a US keyboard, with their BIOS scan codes.
struct ScanCode {
    SDL_Scancode scancode;
    std::uint8_t scan;
};

constexpr std::array main_block_scan_codes = {
    ScanCode{SDL_SCANCODE_A, 0x1E},           ScanCode{SDL_SCANCODE_B, 0x30},
    ScanCode{SDL_SCANCODE_C, 0x2E},           ScanCode{SDL_SCANCODE_D, 0x20},
    ScanCode{SDL_SCANCODE_E, 0x12},           ScanCode{SDL_SCANCODE_F, 0x21},
    ScanCode{SDL_SCANCODE_G, 0x22},           ScanCode{SDL_SCANCODE_H, 0x23},
    ScanCode{SDL_SCANCODE_I, 0x17},           ScanCode{SDL_SCANCODE_J, 0x24},
    ScanCode{SDL_SCANCODE_K, 0x25},           ScanCode{SDL_SCANCODE_L, 0x26},
    ScanCode{SDL_SCANCODE_M, 0x32},           ScanCode{SDL_SCANCODE_N, 0x31},
    ScanCode{SDL_SCANCODE_O, 0x18},           ScanCode{SDL_SCANCODE_P, 0x19},
    ScanCode{SDL_SCANCODE_Q, 0x10},           ScanCode{SDL_SCANCODE_R, 0x13},
    ScanCode{SDL_SCANCODE_S, 0x1F},           ScanCode{SDL_SCANCODE_T, 0x14},
    ScanCode{SDL_SCANCODE_U, 0x16},           ScanCode{SDL_SCANCODE_V, 0x2F},
    ScanCode{SDL_SCANCODE_W, 0x11},           ScanCode{SDL_SCANCODE_X, 0x2D},
    ScanCode{SDL_SCANCODE_Y, 0x15},           ScanCode{SDL_SCANCODE_Z, 0x2C},
    ScanCode{SDL_SCANCODE_1, 0x02},           ScanCode{SDL_SCANCODE_2, 0x03},
    ScanCode{SDL_SCANCODE_3, 0x04},           ScanCode{SDL_SCANCODE_4, 0x05},
    ScanCode{SDL_SCANCODE_5, 0x06},           ScanCode{SDL_SCANCODE_6, 0x07},
    ScanCode{SDL_SCANCODE_7, 0x08},           ScanCode{SDL_SCANCODE_8, 0x09},
    ScanCode{SDL_SCANCODE_9, 0x0A},           ScanCode{SDL_SCANCODE_0, 0x0B},
    ScanCode{SDL_SCANCODE_MINUS, 0x0C},       ScanCode{SDL_SCANCODE_EQUALS, 0x0D},
    ScanCode{SDL_SCANCODE_LEFTBRACKET, 0x1A}, ScanCode{SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    ScanCode{SDL_SCANCODE_SEMICOLON, 0x27},   ScanCode{SDL_SCANCODE_APOSTROPHE, 0x28},
    ScanCode{SDL_SCANCODE_GRAVE, 0x29},       ScanCode{SDL_SCANCODE_BACKSLASH, 0x2B},
    ScanCode{SDL_SCANCODE_NONUSHASH, 0x2B},   ScanCode{SDL_SCANCODE_COMMA, 0x33},
    ScanCode{SDL_SCANCODE_PERIOD, 0x34},      ScanCode{SDL_SCANCODE_SLASH, 0x35},
    ScanCode{SDL_SCANCODE_SPACE, 0x39},       ScanCode{SDL_SCANCODE_NONUSBACKSLASH, 0x56},
};

// Scan codes of the keys that are neither text nor in the tables above, for completeness
// of bios_scan_code.
constexpr std::array other_scan_codes = {
    ScanCode{SDL_SCANCODE_LCTRL, 0x1D},      ScanCode{SDL_SCANCODE_RCTRL, 0x1D},
    ScanCode{SDL_SCANCODE_LSHIFT, 0x2A},     ScanCode{SDL_SCANCODE_RSHIFT, 0x36},
    ScanCode{SDL_SCANCODE_LALT, 0x38},       ScanCode{SDL_SCANCODE_RALT, 0x38},
    ScanCode{SDL_SCANCODE_CAPSLOCK, 0x3A},   ScanCode{SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
    ScanCode{SDL_SCANCODE_SCROLLLOCK, 0x46},
};

// Ctrl with a key that is not a letter: the few the BIOS gives a code to, by position.
struct ComboKey {
    SDL_Scancode scancode;
    KeyStroke result;
};

constexpr std::array ctrl_combinations = {
    ComboKey{SDL_SCANCODE_LEFTBRACKET, stroke(0x1B, 0x1A)}, ComboKey{SDL_SCANCODE_RIGHTBRACKET, stroke(0x1D, 0x1B)},
    ComboKey{SDL_SCANCODE_BACKSLASH, stroke(0x1C, 0x2B)},   ComboKey{SDL_SCANCODE_NONUSHASH, stroke(0x1C, 0x2B)},
    ComboKey{SDL_SCANCODE_MINUS, stroke(0x1F, 0x0C)},       ComboKey{SDL_SCANCODE_2, stroke(0x00, 0x03)},
    ComboKey{SDL_SCANCODE_6, stroke(0x1E, 0x07)},           ComboKey{SDL_SCANCODE_SPACE, stroke(0x20, 0x39)},
};

// Alt with a key that is not a letter, by position: the digit row has codes of its own.
constexpr std::array alt_combinations = {
    ComboKey{SDL_SCANCODE_1, stroke(0, 0x78)},           ComboKey{SDL_SCANCODE_2, stroke(0, 0x79)},
    ComboKey{SDL_SCANCODE_3, stroke(0, 0x7A)},           ComboKey{SDL_SCANCODE_4, stroke(0, 0x7B)},
    ComboKey{SDL_SCANCODE_5, stroke(0, 0x7C)},           ComboKey{SDL_SCANCODE_6, stroke(0, 0x7D)},
    ComboKey{SDL_SCANCODE_7, stroke(0, 0x7E)},           ComboKey{SDL_SCANCODE_8, stroke(0, 0x7F)},
    ComboKey{SDL_SCANCODE_9, stroke(0, 0x80)},           ComboKey{SDL_SCANCODE_0, stroke(0, 0x81)},
    ComboKey{SDL_SCANCODE_MINUS, stroke(0, 0x82)},       ComboKey{SDL_SCANCODE_EQUALS, stroke(0, 0x83)},
    ComboKey{SDL_SCANCODE_LEFTBRACKET, stroke(0, 0x1A)}, ComboKey{SDL_SCANCODE_RIGHTBRACKET, stroke(0, 0x1B)},
    ComboKey{SDL_SCANCODE_SEMICOLON, stroke(0, 0x27)},   ComboKey{SDL_SCANCODE_APOSTROPHE, stroke(0, 0x28)},
    ComboKey{SDL_SCANCODE_GRAVE, stroke(0, 0x29)},       ComboKey{SDL_SCANCODE_BACKSLASH, stroke(0, 0x2B)},
    ComboKey{SDL_SCANCODE_NONUSHASH, stroke(0, 0x2B)},   ComboKey{SDL_SCANCODE_COMMA, stroke(0, 0x33)},
    ComboKey{SDL_SCANCODE_PERIOD, stroke(0, 0x34)},      ComboKey{SDL_SCANCODE_SLASH, stroke(0, 0x35)},
    ComboKey{SDL_SCANCODE_SPACE, stroke(0x20, 0x39)},
};

// Code page 437, codes 80h-FFh, as Unicode.
constexpr std::array<char16_t, 128> code_page_437_high = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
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
auto find_by_scancode(const Table& table, SDL_Scancode scancode) -> const typename Table::value_type* {
    for (const auto& entry : table) {
        if (entry.scancode == scancode) {
            return &entry;
        }
    }
    return nullptr;
}

// The letter a key stands for in the user's layout, or, when the layout gives no Latin
// letter, the letter of its position on a US keyboard; 0 for keys that are no letter.
char letter_of(SDL_Keycode key, SDL_Scancode scancode) {
    if (key >= SDLK_a && key <= SDLK_z) {
        return static_cast<char>(key);
    }
    if ((key >= 0x80 || key == SDLK_UNKNOWN) && scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        return static_cast<char>('a' + (scancode - SDL_SCANCODE_A));
    }
    return 0;
}

std::uint8_t letter_scan_code(char letter) {
    return bios_scan_code(static_cast<SDL_Scancode>(SDL_SCANCODE_A + (letter - 'a')));
}

bool is_printable_key(SDL_Keycode key) {
    return key >= 0x20 && key != 0x7F && (key & SDLK_SCANCODE_MASK) == 0;
}

}  // namespace

std::uint8_t bios_scan_code(SDL_Scancode scancode) {
    for (const auto* table_entry :
         {find_by_scancode(main_block_scan_codes, scancode), find_by_scancode(other_scan_codes, scancode)}) {
        if (table_entry != nullptr) {
            return table_entry->scan;
        }
    }
    if (const auto* key = find_by_scancode(keypad_keys, scancode)) {
        return key->scan;
    }
    if (const auto* key = find_by_scancode(keypad_operators, scancode)) {
        return key->scan;
    }
    if (const auto* key = find_by_scancode(special_keys, scancode); key != nullptr && key->normal) {
        return key->normal->scan;
    }
    return 0;
}

KeyTranslator::PressResult KeyTranslator::press(SDL_Keycode key, SDL_Scancode scancode, std::uint16_t modifiers,
                                                bool repeat) {
    // Whatever text follows belongs to this press; until it is known to want text, none.
    text_expected_ = false;
    first_character_ = true;
    text_scan_ = 0;

    const bool shift = (modifiers & KMOD_SHIFT) != 0;
    const bool ctrl = (modifiers & KMOD_CTRL) != 0;
    // Either Alt key counts as Alt for keys without text. With text keys the right Alt is
    // AltGr, which many layouts use to type characters: only the left Alt makes Alt+letter.
    const bool any_alt = (modifiers & KMOD_ALT) != 0;
    const bool left_alt = (modifiers & KMOD_LALT) != 0;
    const bool num_lock = (modifiers & KMOD_NUM) != 0;
    const auto deliver = [](std::optional<KeyStroke> result) {
        return result ? PressResult{Action::stroke, *result} : PressResult{};
    };

    if ((scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER) && any_alt) {
        return repeat ? PressResult{} : PressResult{Action::toggle_fullscreen, {0, 0}};
    }
    if (const SpecialKey* special = find_by_scancode(special_keys, scancode)) {
        return deliver(any_alt ? special->with_alt
                       : ctrl  ? special->with_ctrl
                       : shift ? special->shifted
                               : special->normal);
    }
    if (const KeypadKey* keypad = find_by_scancode(keypad_keys, scancode)) {
        if (any_alt) {
            return {};
        }
        if (ctrl) {
            return deliver(stroke(0, keypad->ctrl_scan));
        }
        if (num_lock != shift) {
            text_expected_ = true;
            text_scan_ = keypad->scan;
            return {};
        }
        return deliver(stroke(0, keypad->scan));
    }
    if (const KeypadOperator* keypad = find_by_scancode(keypad_operators, scancode)) {
        if (any_alt) {
            return deliver(keypad->with_alt);
        }
        if (ctrl) {
            return deliver(keypad->with_ctrl);
        }
        text_expected_ = true;
        text_scan_ = keypad->scan;
        return {};
    }
    const ScanCode* text_key = find_by_scancode(main_block_scan_codes, scancode);
    if (text_key == nullptr && !is_printable_key(key)) {
        return {};  // a modifier alone, a lock key, or a key the PC keyboard did not have
    }
    if (left_alt || ctrl) {
        if (const char letter = letter_of(key, scancode)) {
            return deliver(left_alt ? stroke(0, letter_scan_code(letter))
                                    : stroke(static_cast<std::uint8_t>(letter - 'a' + 1), letter_scan_code(letter)));
        }
        const ComboKey* combination = find_by_scancode(
            left_alt ? std::span<const ComboKey>(alt_combinations) : std::span<const ComboKey>(ctrl_combinations),
            scancode);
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
    for (std::size_t index = 0; index < code_page_437_high.size(); ++index) {
        if (code_page_437_high[index] == code_point) {
            return static_cast<std::uint8_t>(0x80 + index);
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
