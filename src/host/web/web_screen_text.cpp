// The text screen's characters for the page's screen-reader text: the codes of the 80 x 25
// cells, looked at after each frame the page draws, with a count that moves only when a
// character changes or the screen switches between text and graphics, never for colours
// (the title's flicker changes only colours and must not be read out again).

#include <emscripten.h>

#include <array>
#include <cstdint>

#include "device/screen_memory.hpp"

namespace quorvale {
namespace {

std::array<std::uint8_t, text_columns * text_rows> codes{};
bool graphics = false;
std::uint32_t changes = 0;
bool looked = false;

}  // namespace
}  // namespace quorvale

using namespace quorvale;

// Looks at the screen: the count of changes so far, one more when its characters, or text
// against graphics, differ from the last look.
extern "C" EMSCRIPTEN_KEEPALIVE std::uint32_t web_screen_text_look() {
    const bool graphics_now = screen_memory().graphics_mode_active();
    bool changed = !looked || graphics_now != graphics;
    graphics = graphics_now;
    if (!graphics_now) {
        for (std::size_t index = 0; index < codes.size(); ++index) {
            const auto code = static_cast<std::uint8_t>(screen_memory().cells[index].load(std::memory_order_relaxed));
            changed = changed || code != codes[index];
            codes[index] = code;
        }
    }
    looked = true;
    if (changed) {
        ++changes;
    }
    return changes;
}

// The codes of the last look, row by row; null when the screen showed graphics.
extern "C" EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_screen_text_codes() {
    return graphics ? nullptr : codes.data();
}
