// The page's key-downs into the BIOS key strokes of the desktop, through the same key
// translator: the physical key from KeyboardEvent.code, the layout's character and the
// typed text from KeyboardEvent.key.

#include <emscripten.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "device/host_contract.hpp"
#include "device/screen_memory.hpp"
#include "host/common/key_translation.hpp"
#include "host/common/physical_key.hpp"
#include "host/web/web_host.hpp"

namespace quorvale {
namespace {

// What the page does with the event: leave it to the browser, or keep it from acting on
// the page because the program took it (or it toggled the full screen).
enum class KeyUse : int { ignored = 0, delivered = 1, fullscreen = 2 };

void deliver(KeyStroke stroke, StrokeOrigin origin) {
    web_host().deliver_key(stroke, origin);
}

}  // namespace
}  // namespace quorvale

using namespace quorvale;

// `code` is KeyboardEvent.code; `layout_character` the key's character without modifiers
// (0 for none); `modifiers` KeyModifier bits; `text` the UTF-8 character the key types, or
// empty. Returns a KeyUse.
extern "C" EMSCRIPTEN_KEEPALIVE int web_key_down(const char* code, std::uint32_t layout_character,
                                                 std::uint32_t modifiers, int repeat, const char* text) {
    KeyDown down;
    down.key = physical_key_from_name(code != nullptr ? std::string_view(code) : std::string_view())
                   .value_or(PhysicalKey::unknown);
    down.layout_character = static_cast<char32_t>(layout_character);
    down.modifiers = KeyModifiers::from_bits(static_cast<std::uint16_t>(modifiers));
    down.repeat = repeat != 0;
    const KeyTranslator::PressResult result = web_host().translator.press(down);
    if (result.action == KeyTranslator::Action::toggle_fullscreen) {
        return static_cast<int>(KeyUse::fullscreen);
    }
    if (result.action == KeyTranslator::Action::stroke) {
        deliver(result.stroke, result.origin);
        return static_cast<int>(KeyUse::delivered);
    }
    bool delivered = false;
    for (const KeyStroke stroke :
         web_host().translator.text(text != nullptr ? std::string_view(text) : std::string_view())) {
        deliver(stroke, web_host().translator.text_origin());
        delivered = true;
    }
    return static_cast<int>(delivered ? KeyUse::delivered : KeyUse::ignored);
}

// The bits of KeyModifier, for the page.
extern "C" EMSCRIPTEN_KEEPALIVE int web_modifier_bit(int index) {
    constexpr KeyModifier order[] = {KeyModifier::left_shift, KeyModifier::right_shift, KeyModifier::left_ctrl,
                                     KeyModifier::right_ctrl, KeyModifier::left_alt,    KeyModifier::right_alt,
                                     KeyModifier::alt_graph,  KeyModifier::num_lock,    KeyModifier::caps_lock,
                                     KeyModifier::super,      KeyModifier::hyper,       KeyModifier::meta};
    if (index < 0 || index >= static_cast<int>(std::size(order))) {
        return 0;
    }
    return static_cast<int>(order[index]);
}

// Whether a line is being typed: the text cursor shows only while a prompt waits for its
// line. The page then keeps a tap on the picture from typing a blank into it.
extern "C" EMSCRIPTEN_KEEPALIVE int web_text_entry_active() {
    return !web_host().machine.screen().graphics_mode_active() &&
                   web_host().machine.screen().cursor_visible.load(std::memory_order_relaxed)
               ? 1
               : 0;
}
