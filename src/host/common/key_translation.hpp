#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "device/host_contract.hpp"
#include "host/common/physical_key.hpp"

namespace quorvale {

// Turns a host's key events into the strokes a PC keyboard BIOS would have queued: a character
// code (0 for keys without one) and the BIOS scan code. Keys without text (Esc, Enter,
// Backspace, Tab, the function, cursor and editing keys) and the Ctrl and Alt combinations
// are translated from the key-down event, by physical key and the BIOS tables. Text keys
// follow the user's keyboard layout: their character comes from the host's text event
// (UTF-8, mapped to code page 437) and their scan code from the physical key that was
// pressed. A key held with Super, Hyper or Meta gives nothing.
//
// One press can bring both a key-down and a text event (with Alt held, SDL still sends the
// letter as text). The translator remembers whether the last key-down left its character
// to the text event; text that follows a key-down already delivered as a stroke is dropped,
// so every press is one stroke.
//
// Pure: it knows no host library; each host describes its key-downs as a KeyDown.
class KeyTranslator {
public:
    enum class Action { none, stroke, toggle_fullscreen };
    struct PressResult {
        Action action = Action::none;
        KeyStroke stroke{0, 0};
        // A stroke of a key-down that was the keyboard's own repeat is a repeated one.
        StrokeOrigin origin = StrokeOrigin::pressed;
    };

    PressResult press(const KeyDown& down);
    // A text event: the strokes it gives (none when its press was delivered already).
    std::vector<KeyStroke> text(std::string_view utf8);
    // Where the strokes of the last text() come from: the last key-down's repeat or not.
    StrokeOrigin text_origin() const { return text_origin_; }

private:
    StrokeOrigin text_origin_ = StrokeOrigin::pressed;
    bool text_expected_ = false;  // the last key-down leaves its character to a text event
    bool first_character_ = true;
    std::uint8_t text_scan_ = 0;
};

// The BIOS scan code of a physical key, 0 when the PC keyboard has no such key.
std::uint8_t bios_scan_code(PhysicalKey key);

// The code page 437 character a typed Unicode character stands for, when there is one.
// Codes below 32 are the keys' own (Enter is 13, Esc 27): text never gives them, except
// the pilcrow and the section sign, which keyboard layouts type and which code page 437
// keeps at 14h and 15h.
std::optional<std::uint8_t> code_page_437_from_unicode(char32_t code_point);

// The Unicode characters of UTF-8 text; malformed sequences are skipped.
std::vector<char32_t> decode_utf8(std::string_view utf8);

}  // namespace quorvale
