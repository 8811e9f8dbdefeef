// The text screen's characters for the page's screen-reader text: the codes of the 80 x 25
// cells, looked at after each frame the page draws, with a count that moves only when a
// character changes or the screen switches between text and graphics, never for colours
// (the title's flicker changes only colours and must not be read out again).

#include <emscripten.h>

#include <array>
#include <cstdint>

#include "device/screen_memory.hpp"
#include "host/web/web_host.hpp"

namespace quorvale {
namespace {

WebScreenText& seen() {
    return web_host().screen_text;
}

}  // namespace
}  // namespace quorvale

using namespace quorvale;

// Looks at the screen: the count of changes so far, one more when its characters, or text
// against graphics, differ from the last look.
extern "C" EMSCRIPTEN_KEEPALIVE std::uint32_t web_screen_text_look() {
    const ScreenMemory& screen = web_host().machine.screen();
    WebScreenText& last = seen();
    const bool graphics_now = screen.graphics_mode_active();
    bool changed = !last.looked || graphics_now != last.graphics;
    last.graphics = graphics_now;
    if (!graphics_now) {
        for (std::size_t index = 0; index < last.codes.size(); ++index) {
            const auto code = static_cast<std::uint8_t>(screen.cells[index].load(std::memory_order_relaxed));
            changed = changed || code != last.codes[index];
            last.codes[index] = code;
        }
    }
    last.looked = true;
    if (changed) {
        ++last.changes;
    }
    return last.changes;
}

// The codes of the last look, row by row; null when the screen showed graphics.
extern "C" EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_screen_text_codes() {
    return seen().graphics ? nullptr : seen().codes.data();
}
