/*
 * Turns the name a browser gives a key into a PhysicalKey by searching a fixed table from the top
 * for an exact match. The table is a compile-time constant and the lookup keeps no state, so calls
 * can come in any order and from several threads at once. Two names may lead to one key, as the
 * old and new names of the Super keys do, but no name appears twice, so the order of the rows has
 * no effect on the answer. A name without a row ends as an empty optional, not as
 * PhysicalKey::unknown.
 */
#include "host/common/physical_key.hpp"

#include <array>

namespace quorvale {

namespace {

// One row of the table: a name and the key it stands for. The mapping runs from name to key only.
// It can't simply be turned round, because left_super and right_super each have two rows, while
// unknown and non_us_hash have none and so never come out of the lookup.
struct KeyName {
    // A view of a string literal, which lives as long as the program, so the row owns nothing and
    // the whole table can be constexpr. A row made from a temporary string would be left dangling.
    std::string_view name;
    // Left and right modifiers, and the main and keypad forms of a key, keep separate values here:
    // "Enter" gives enter, "NumpadEnter" gives keypad_enter.
    PhysicalKey key;
};

// KeyboardEvent.code names the keys by their place on a US keyboard, as the enumeration
// does. The key beside Enter on ISO keyboards (non-US #) is "Backslash" there too; older
// browsers call the Super keys "OSLeft" and "OSRight".
constexpr std::array key_names = {
    KeyName{"KeyA", PhysicalKey::a},
    KeyName{"KeyB", PhysicalKey::b},
    KeyName{"KeyC", PhysicalKey::c},
    KeyName{"KeyD", PhysicalKey::d},
    KeyName{"KeyE", PhysicalKey::e},
    KeyName{"KeyF", PhysicalKey::f},
    KeyName{"KeyG", PhysicalKey::g},
    KeyName{"KeyH", PhysicalKey::h},
    KeyName{"KeyI", PhysicalKey::i},
    KeyName{"KeyJ", PhysicalKey::j},
    KeyName{"KeyK", PhysicalKey::k},
    KeyName{"KeyL", PhysicalKey::l},
    KeyName{"KeyM", PhysicalKey::m},
    KeyName{"KeyN", PhysicalKey::n},
    KeyName{"KeyO", PhysicalKey::o},
    KeyName{"KeyP", PhysicalKey::p},
    KeyName{"KeyQ", PhysicalKey::q},
    KeyName{"KeyR", PhysicalKey::r},
    KeyName{"KeyS", PhysicalKey::s},
    KeyName{"KeyT", PhysicalKey::t},
    KeyName{"KeyU", PhysicalKey::u},
    KeyName{"KeyV", PhysicalKey::v},
    KeyName{"KeyW", PhysicalKey::w},
    KeyName{"KeyX", PhysicalKey::x},
    KeyName{"KeyY", PhysicalKey::y},
    KeyName{"KeyZ", PhysicalKey::z},
    KeyName{"Digit1", PhysicalKey::digit_1},
    KeyName{"Digit2", PhysicalKey::digit_2},
    KeyName{"Digit3", PhysicalKey::digit_3},
    KeyName{"Digit4", PhysicalKey::digit_4},
    KeyName{"Digit5", PhysicalKey::digit_5},
    KeyName{"Digit6", PhysicalKey::digit_6},
    KeyName{"Digit7", PhysicalKey::digit_7},
    KeyName{"Digit8", PhysicalKey::digit_8},
    KeyName{"Digit9", PhysicalKey::digit_9},
    KeyName{"Digit0", PhysicalKey::digit_0},
    KeyName{"Minus", PhysicalKey::minus},
    KeyName{"Equal", PhysicalKey::equals},
    KeyName{"BracketLeft", PhysicalKey::left_bracket},
    KeyName{"BracketRight", PhysicalKey::right_bracket},
    KeyName{"Semicolon", PhysicalKey::semicolon},
    KeyName{"Quote", PhysicalKey::apostrophe},
    KeyName{"Backquote", PhysicalKey::grave},
    KeyName{"Backslash", PhysicalKey::backslash},
    KeyName{"Comma", PhysicalKey::comma},
    KeyName{"Period", PhysicalKey::period},
    KeyName{"Slash", PhysicalKey::slash},
    KeyName{"Space", PhysicalKey::space},
    KeyName{"IntlBackslash", PhysicalKey::non_us_backslash},
    KeyName{"Escape", PhysicalKey::escape},
    KeyName{"Backspace", PhysicalKey::backspace},
    KeyName{"Tab", PhysicalKey::tab},
    KeyName{"Enter", PhysicalKey::enter},
    KeyName{"NumpadEnter", PhysicalKey::keypad_enter},
    KeyName{"F1", PhysicalKey::f1},
    KeyName{"F2", PhysicalKey::f2},
    KeyName{"F3", PhysicalKey::f3},
    KeyName{"F4", PhysicalKey::f4},
    KeyName{"F5", PhysicalKey::f5},
    KeyName{"F6", PhysicalKey::f6},
    KeyName{"F7", PhysicalKey::f7},
    KeyName{"F8", PhysicalKey::f8},
    KeyName{"F9", PhysicalKey::f9},
    KeyName{"F10", PhysicalKey::f10},
    KeyName{"F11", PhysicalKey::f11},
    KeyName{"F12", PhysicalKey::f12},
    KeyName{"Insert", PhysicalKey::insert},
    KeyName{"Delete", PhysicalKey::delete_key},
    KeyName{"Home", PhysicalKey::home},
    KeyName{"End", PhysicalKey::end},
    KeyName{"PageUp", PhysicalKey::page_up},
    KeyName{"PageDown", PhysicalKey::page_down},
    KeyName{"ArrowUp", PhysicalKey::up},
    KeyName{"ArrowDown", PhysicalKey::down},
    KeyName{"ArrowLeft", PhysicalKey::left},
    KeyName{"ArrowRight", PhysicalKey::right},
    KeyName{"Pause", PhysicalKey::pause},
    KeyName{"Numpad0", PhysicalKey::keypad_0},
    KeyName{"Numpad1", PhysicalKey::keypad_1},
    KeyName{"Numpad2", PhysicalKey::keypad_2},
    KeyName{"Numpad3", PhysicalKey::keypad_3},
    KeyName{"Numpad4", PhysicalKey::keypad_4},
    KeyName{"Numpad5", PhysicalKey::keypad_5},
    KeyName{"Numpad6", PhysicalKey::keypad_6},
    KeyName{"Numpad7", PhysicalKey::keypad_7},
    KeyName{"Numpad8", PhysicalKey::keypad_8},
    KeyName{"Numpad9", PhysicalKey::keypad_9},
    KeyName{"NumpadDecimal", PhysicalKey::keypad_period},
    KeyName{"NumpadDivide", PhysicalKey::keypad_divide},
    KeyName{"NumpadMultiply", PhysicalKey::keypad_multiply},
    KeyName{"NumpadSubtract", PhysicalKey::keypad_minus},
    KeyName{"NumpadAdd", PhysicalKey::keypad_plus},
    KeyName{"ControlLeft", PhysicalKey::left_ctrl},
    KeyName{"ControlRight", PhysicalKey::right_ctrl},
    KeyName{"ShiftLeft", PhysicalKey::left_shift},
    KeyName{"ShiftRight", PhysicalKey::right_shift},
    KeyName{"AltLeft", PhysicalKey::left_alt},
    KeyName{"AltRight", PhysicalKey::right_alt},
    KeyName{"CapsLock", PhysicalKey::caps_lock},
    KeyName{"NumLock", PhysicalKey::num_lock},
    KeyName{"ScrollLock", PhysicalKey::scroll_lock},
    KeyName{"MetaLeft", PhysicalKey::left_super},
    KeyName{"MetaRight", PhysicalKey::right_super},
    KeyName{"OSLeft", PhysicalKey::left_super},
    KeyName{"OSRight", PhysicalKey::right_super},
    KeyName{"ContextMenu", PhysicalKey::menu},
};

}  // namespace

// The caller has to handle the empty result itself, for instance by turning it into
// PhysicalKey::unknown, the default in KeyDown. The name is only read during the call and no view
// of it is kept, so it may point into a short-lived buffer.
std::optional<PhysicalKey> physical_key_from_name(std::string_view name) {
    // A linear scan is enough for a table of about a hundred short names, and it lets new rows go
    // anywhere without keeping a sort order.
    for (const KeyName& entry : key_names) {
        // The whole name must match, including case: "KeyA" is found, while "keya", "A" and "KeyA
        // " are not. An empty name matches no row.
        if (entry.name == name) {
            return entry.key;
        }
    }
    // Reached for names such as those of media keys, which have no row.
    return std::nullopt;
}

}  // namespace quorvale
