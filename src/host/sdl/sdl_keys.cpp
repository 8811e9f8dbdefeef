/*
 * Turns SDL's description of a key press into the host-independent KeyDown by way of two constant
 * tables, one for key positions and one for modifier bits. key_down_from_sdl is where the parts
 * meet: it sends the scan code and the modifier word through the other two functions, then adds
 * the layout's character and the repeat flag. Nothing is remembered between calls, so the
 * functions may be used in any order. Input that the tables do not list is no error: an unlisted
 * position becomes PhysicalKey::unknown, and an unlisted modifier bit is dropped.
 */
#include "host/sdl/sdl_keys.hpp"

#include <array>

namespace quorvale {

namespace {

// One row of the position table. A scan code names a place on the keyboard, not the character
// printed there: the row for SDL_SCANCODE_Q also matches the key that types "a" on a French AZERTY
// layout.
struct SdlKey {
    SDL_Scancode scancode;
    PhysicalKey key;
};

// The array's length is deduced from its rows, so a new key needs one more row and no count to
// update. Each scan code has a single row; the lookup takes the first match, so a second row for
// the same code would never be reached. The order of rows does not affect the result.
constexpr std::array sdl_keys = {
    SdlKey{SDL_SCANCODE_ESCAPE, PhysicalKey::escape},
    SdlKey{SDL_SCANCODE_BACKSPACE, PhysicalKey::backspace},
    SdlKey{SDL_SCANCODE_TAB, PhysicalKey::tab},
    SdlKey{SDL_SCANCODE_RETURN, PhysicalKey::enter},
    SdlKey{SDL_SCANCODE_KP_ENTER, PhysicalKey::keypad_enter},
    SdlKey{SDL_SCANCODE_F1, PhysicalKey::f1},
    SdlKey{SDL_SCANCODE_F2, PhysicalKey::f2},
    SdlKey{SDL_SCANCODE_F3, PhysicalKey::f3},
    SdlKey{SDL_SCANCODE_F4, PhysicalKey::f4},
    SdlKey{SDL_SCANCODE_F5, PhysicalKey::f5},
    SdlKey{SDL_SCANCODE_F6, PhysicalKey::f6},
    SdlKey{SDL_SCANCODE_F7, PhysicalKey::f7},
    SdlKey{SDL_SCANCODE_F8, PhysicalKey::f8},
    SdlKey{SDL_SCANCODE_F9, PhysicalKey::f9},
    SdlKey{SDL_SCANCODE_F10, PhysicalKey::f10},
    SdlKey{SDL_SCANCODE_F11, PhysicalKey::f11},
    SdlKey{SDL_SCANCODE_F12, PhysicalKey::f12},
    SdlKey{SDL_SCANCODE_INSERT, PhysicalKey::insert},
    SdlKey{SDL_SCANCODE_DELETE, PhysicalKey::delete_key},
    SdlKey{SDL_SCANCODE_HOME, PhysicalKey::home},
    SdlKey{SDL_SCANCODE_END, PhysicalKey::end},
    SdlKey{SDL_SCANCODE_PAGEUP, PhysicalKey::page_up},
    SdlKey{SDL_SCANCODE_PAGEDOWN, PhysicalKey::page_down},
    SdlKey{SDL_SCANCODE_UP, PhysicalKey::up},
    SdlKey{SDL_SCANCODE_DOWN, PhysicalKey::down},
    SdlKey{SDL_SCANCODE_LEFT, PhysicalKey::left},
    SdlKey{SDL_SCANCODE_RIGHT, PhysicalKey::right},
    SdlKey{SDL_SCANCODE_PAUSE, PhysicalKey::pause},
    SdlKey{SDL_SCANCODE_KP_0, PhysicalKey::keypad_0},
    SdlKey{SDL_SCANCODE_KP_1, PhysicalKey::keypad_1},
    SdlKey{SDL_SCANCODE_KP_2, PhysicalKey::keypad_2},
    SdlKey{SDL_SCANCODE_KP_3, PhysicalKey::keypad_3},
    SdlKey{SDL_SCANCODE_KP_4, PhysicalKey::keypad_4},
    SdlKey{SDL_SCANCODE_KP_5, PhysicalKey::keypad_5},
    SdlKey{SDL_SCANCODE_KP_6, PhysicalKey::keypad_6},
    SdlKey{SDL_SCANCODE_KP_7, PhysicalKey::keypad_7},
    SdlKey{SDL_SCANCODE_KP_8, PhysicalKey::keypad_8},
    SdlKey{SDL_SCANCODE_KP_9, PhysicalKey::keypad_9},
    SdlKey{SDL_SCANCODE_KP_PERIOD, PhysicalKey::keypad_period},
    SdlKey{SDL_SCANCODE_KP_DIVIDE, PhysicalKey::keypad_divide},
    SdlKey{SDL_SCANCODE_KP_MULTIPLY, PhysicalKey::keypad_multiply},
    SdlKey{SDL_SCANCODE_KP_MINUS, PhysicalKey::keypad_minus},
    SdlKey{SDL_SCANCODE_KP_PLUS, PhysicalKey::keypad_plus},
    SdlKey{SDL_SCANCODE_A, PhysicalKey::a},
    SdlKey{SDL_SCANCODE_B, PhysicalKey::b},
    SdlKey{SDL_SCANCODE_C, PhysicalKey::c},
    SdlKey{SDL_SCANCODE_D, PhysicalKey::d},
    SdlKey{SDL_SCANCODE_E, PhysicalKey::e},
    SdlKey{SDL_SCANCODE_F, PhysicalKey::f},
    SdlKey{SDL_SCANCODE_G, PhysicalKey::g},
    SdlKey{SDL_SCANCODE_H, PhysicalKey::h},
    SdlKey{SDL_SCANCODE_I, PhysicalKey::i},
    SdlKey{SDL_SCANCODE_J, PhysicalKey::j},
    SdlKey{SDL_SCANCODE_K, PhysicalKey::k},
    SdlKey{SDL_SCANCODE_L, PhysicalKey::l},
    SdlKey{SDL_SCANCODE_M, PhysicalKey::m},
    SdlKey{SDL_SCANCODE_N, PhysicalKey::n},
    SdlKey{SDL_SCANCODE_O, PhysicalKey::o},
    SdlKey{SDL_SCANCODE_P, PhysicalKey::p},
    SdlKey{SDL_SCANCODE_Q, PhysicalKey::q},
    SdlKey{SDL_SCANCODE_R, PhysicalKey::r},
    SdlKey{SDL_SCANCODE_S, PhysicalKey::s},
    SdlKey{SDL_SCANCODE_T, PhysicalKey::t},
    SdlKey{SDL_SCANCODE_U, PhysicalKey::u},
    SdlKey{SDL_SCANCODE_V, PhysicalKey::v},
    SdlKey{SDL_SCANCODE_W, PhysicalKey::w},
    SdlKey{SDL_SCANCODE_X, PhysicalKey::x},
    SdlKey{SDL_SCANCODE_Y, PhysicalKey::y},
    SdlKey{SDL_SCANCODE_Z, PhysicalKey::z},
    SdlKey{SDL_SCANCODE_1, PhysicalKey::digit_1},
    SdlKey{SDL_SCANCODE_2, PhysicalKey::digit_2},
    SdlKey{SDL_SCANCODE_3, PhysicalKey::digit_3},
    SdlKey{SDL_SCANCODE_4, PhysicalKey::digit_4},
    SdlKey{SDL_SCANCODE_5, PhysicalKey::digit_5},
    SdlKey{SDL_SCANCODE_6, PhysicalKey::digit_6},
    SdlKey{SDL_SCANCODE_7, PhysicalKey::digit_7},
    SdlKey{SDL_SCANCODE_8, PhysicalKey::digit_8},
    SdlKey{SDL_SCANCODE_9, PhysicalKey::digit_9},
    SdlKey{SDL_SCANCODE_0, PhysicalKey::digit_0},
    SdlKey{SDL_SCANCODE_MINUS, PhysicalKey::minus},
    SdlKey{SDL_SCANCODE_EQUALS, PhysicalKey::equals},
    SdlKey{SDL_SCANCODE_LEFTBRACKET, PhysicalKey::left_bracket},
    SdlKey{SDL_SCANCODE_RIGHTBRACKET, PhysicalKey::right_bracket},
    SdlKey{SDL_SCANCODE_SEMICOLON, PhysicalKey::semicolon},
    SdlKey{SDL_SCANCODE_APOSTROPHE, PhysicalKey::apostrophe},
    SdlKey{SDL_SCANCODE_GRAVE, PhysicalKey::grave},
    SdlKey{SDL_SCANCODE_BACKSLASH, PhysicalKey::backslash},
    SdlKey{SDL_SCANCODE_NONUSHASH, PhysicalKey::non_us_hash},
    SdlKey{SDL_SCANCODE_COMMA, PhysicalKey::comma},
    SdlKey{SDL_SCANCODE_PERIOD, PhysicalKey::period},
    SdlKey{SDL_SCANCODE_SLASH, PhysicalKey::slash},
    SdlKey{SDL_SCANCODE_SPACE, PhysicalKey::space},
    SdlKey{SDL_SCANCODE_NONUSBACKSLASH, PhysicalKey::non_us_backslash},
    SdlKey{SDL_SCANCODE_LCTRL, PhysicalKey::left_ctrl},
    SdlKey{SDL_SCANCODE_RCTRL, PhysicalKey::right_ctrl},
    SdlKey{SDL_SCANCODE_LSHIFT, PhysicalKey::left_shift},
    SdlKey{SDL_SCANCODE_RSHIFT, PhysicalKey::right_shift},
    SdlKey{SDL_SCANCODE_LALT, PhysicalKey::left_alt},
    SdlKey{SDL_SCANCODE_RALT, PhysicalKey::right_alt},
    SdlKey{SDL_SCANCODE_CAPSLOCK, PhysicalKey::caps_lock},
    SdlKey{SDL_SCANCODE_NUMLOCKCLEAR, PhysicalKey::num_lock},
    SdlKey{SDL_SCANCODE_SCROLLLOCK, PhysicalKey::scroll_lock},
    SdlKey{SDL_SCANCODE_LGUI, PhysicalKey::left_super},
    SdlKey{SDL_SCANCODE_RGUI, PhysicalKey::right_super},
    SdlKey{SDL_SCANCODE_APPLICATION, PhysicalKey::menu},
};

// One row of the modifier table. The masks are SDL's one-sided ones, not combined ones such as
// KMOD_SHIFT, which is what keeps left and right apart in the result.
struct SdlModifier {
    SDL_Keymod modifier;
    KeyModifier key_modifier;
};

// SDL 2 knows the GUI (Super, Windows, Command) keys but neither Hyper nor Meta; with an X
// keymap that puts Hyper beside Super, SDL reports it as GUI too.
constexpr std::array sdl_modifiers = {
    SdlModifier{KMOD_LSHIFT, KeyModifier::left_shift}, SdlModifier{KMOD_RSHIFT, KeyModifier::right_shift},
    SdlModifier{KMOD_LCTRL, KeyModifier::left_ctrl},   SdlModifier{KMOD_RCTRL, KeyModifier::right_ctrl},
    SdlModifier{KMOD_LALT, KeyModifier::left_alt},     SdlModifier{KMOD_RALT, KeyModifier::right_alt},
    SdlModifier{KMOD_MODE, KeyModifier::alt_graph},    SdlModifier{KMOD_NUM, KeyModifier::num_lock},
    SdlModifier{KMOD_CAPS, KeyModifier::caps_lock},    SdlModifier{KMOD_LGUI, KeyModifier::super},
    SdlModifier{KMOD_RGUI, KeyModifier::super},
};

}  // namespace

// Searches the table from the top. The result depends on position alone: SDL_SCANCODE_KP_7 gives
// keypad_7 whether Num Lock is on or off, since that state travels separately in the modifiers.
PhysicalKey physical_key_from_sdl(SDL_Scancode scancode) {
    for (const SdlKey& entry : sdl_keys) {
        if (entry.scancode == scancode) {
            return entry.key;
        }
    }
    // Keys without a row, F13 for one, end here. key_down_from_sdl still passes on their character
    // if the layout gives them one.
    return PhysicalKey::unknown;
}

// Tests the word against every row, since several modifiers can be held at once. For example,
// 0x1001 is KMOD_LSHIFT (0x0001) with KMOD_NUM (0x1000) and yields left_shift and num_lock
// together.
KeyModifiers key_modifiers_from_sdl(std::uint16_t modifiers) {
    KeyModifiers result;
    for (const SdlModifier& entry : sdl_modifiers) {
        // Each mask in the table is a single bit, so a nonzero result means exactly that modifier
        // is set; a mask of two bits would match on either one.
        if ((modifiers & entry.modifier) != 0) {
            result |= entry.key_modifier;
        }
    }
    return result;
}

// The character is the key's unshifted one: Shift+A arrives as 0x61, "a", with Shift reported only
// in the modifiers. F1's key code, 0x4000003A, carries the scan-code flag 0x40000000, so its
// character is 0. The key code is a signed number, and the test for a positive value also sends
// SDLK_UNKNOWN, which is 0, down the path without a character.
KeyDown key_down_from_sdl(const SDL_Keysym& keysym, bool repeat) {
    // SDL's key code is the character the layout gives the key, unless it carries the
    // scan-code flag of keys without one.
    const bool has_character = (keysym.sym & SDLK_SCANCODE_MASK) == 0 && keysym.sym > 0;
    // A character of 0 stands for none. A nonzero one need not be printable: Tab gives 9 and
    // Escape 27, beside their own physical keys.
    return KeyDown{physical_key_from_sdl(keysym.scancode),
                   has_character ? static_cast<char32_t>(keysym.sym) : char32_t{0}, key_modifiers_from_sdl(keysym.mod),
                   repeat};
}

}  // namespace quorvale
