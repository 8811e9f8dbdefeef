#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvale {

// The keys of a PC keyboard by their place, as every host reports them: the SDL host from
// SDL's scan codes, the browser from KeyboardEvent.code. unknown is any key the PC keyboard
// did not have (media keys, a key the host cannot name).
enum class PhysicalKey : std::uint8_t {
    unknown,
    a,
    b,
    c,
    d,
    e,
    f,
    g,
    h,
    i,
    j,
    k,
    l,
    m,
    n,
    o,
    p,
    q,
    r,
    s,
    t,
    u,
    v,
    w,
    x,
    y,
    z,
    digit_1,
    digit_2,
    digit_3,
    digit_4,
    digit_5,
    digit_6,
    digit_7,
    digit_8,
    digit_9,
    digit_0,
    minus,
    equals,
    left_bracket,
    right_bracket,
    semicolon,
    apostrophe,
    grave,
    backslash,
    non_us_hash,
    comma,
    period,
    slash,
    space,
    non_us_backslash,
    escape,
    backspace,
    tab,
    enter,
    keypad_enter,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
    insert,
    delete_key,
    home,
    end,
    page_up,
    page_down,
    up,
    down,
    left,
    right,
    pause,
    keypad_0,
    keypad_1,
    keypad_2,
    keypad_3,
    keypad_4,
    keypad_5,
    keypad_6,
    keypad_7,
    keypad_8,
    keypad_9,
    keypad_period,
    keypad_divide,
    keypad_multiply,
    keypad_minus,
    keypad_plus,
    left_ctrl,
    right_ctrl,
    left_shift,
    right_shift,
    left_alt,
    right_alt,
    caps_lock,
    num_lock,
    scroll_lock,
    left_super,
    right_super,
    menu,
};

// The modifiers held with a key, as bits. Super, Hyper and Meta are keys the PC keyboard
// did not have; AltGr is reported apart from the right Alt where the host can tell them.
enum class KeyModifier : std::uint16_t {
    left_shift = 1 << 0,
    right_shift = 1 << 1,
    left_ctrl = 1 << 2,
    right_ctrl = 1 << 3,
    left_alt = 1 << 4,
    right_alt = 1 << 5,
    alt_graph = 1 << 6,
    num_lock = 1 << 7,
    caps_lock = 1 << 8,
    super = 1 << 9,
    hyper = 1 << 10,
    meta = 1 << 11,
};

class KeyModifiers {
public:
    constexpr KeyModifiers() = default;
    constexpr KeyModifiers(KeyModifier modifier) : bits_(static_cast<std::uint16_t>(modifier)) {}
    static constexpr KeyModifiers from_bits(std::uint16_t bits) {
        KeyModifiers modifiers;
        modifiers.bits_ = bits;
        return modifiers;
    }

    constexpr std::uint16_t bits() const { return bits_; }
    // Whether any of the given modifiers is held.
    constexpr bool any_of(KeyModifiers modifiers) const { return (bits_ & modifiers.bits_) != 0; }
    constexpr KeyModifiers operator|(KeyModifiers other) const { return from_bits(bits_ | other.bits_); }
    constexpr KeyModifiers& operator|=(KeyModifiers other) {
        bits_ |= other.bits_;
        return *this;
    }
    constexpr bool operator==(const KeyModifiers&) const = default;

private:
    std::uint16_t bits_ = 0;
};

constexpr KeyModifiers operator|(KeyModifier first, KeyModifier second) {
    return KeyModifiers(first) | KeyModifiers(second);
}

constexpr KeyModifiers any_shift = KeyModifier::left_shift | KeyModifier::right_shift;
constexpr KeyModifiers any_ctrl = KeyModifier::left_ctrl | KeyModifier::right_ctrl;
constexpr KeyModifiers any_alt = KeyModifier::left_alt | KeyModifier::right_alt;
// Modifiers of keyboards that came after the PC's: a key held with one of them is not a key
// the PC could have seen.
constexpr KeyModifiers foreign_modifiers = KeyModifier::super | KeyModifier::hyper | KeyModifier::meta;

// One key-down as the host saw it. layout_character is the character the user's layout
// gives the key without modifiers (lower case for letters), 0 when it gives none or the
// host cannot tell: it decides which letter Ctrl and Alt combine with.
struct KeyDown {
    PhysicalKey key = PhysicalKey::unknown;
    char32_t layout_character = 0;
    KeyModifiers modifiers;
    bool repeat = false;  // an automatic repeat of the key held down
};

// The physical key of a KeyboardEvent.code name ("KeyA", "Digit1", "F1", "ArrowLeft",
// "Numpad5", "ShiftLeft", ...); nothing for a name the PC keyboard had no key for.
std::optional<PhysicalKey> physical_key_from_name(std::string_view name);

}  // namespace quorvale
