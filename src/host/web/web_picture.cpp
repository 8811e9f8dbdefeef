// The picture for the page's canvas: the screen memory through the desktop's compositor
// (the same sharp scaling into the same 4:3 rectangle, so both hosts show the same pixels),
// composed at the canvas's own size straight into the bytes a canvas ImageData holds, and
// the rectangles that changed since the page last drew, so that it draws only those. With
// reduced motion, frames that would only change the text's colours are held back.

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "device/screen_memory.hpp"
#include "host/common/flash_limiter.hpp"
#include "host/common/screen_compositor.hpp"
#include "host/common/screen_renderer.hpp"
#include "host/web/web_host.hpp"

namespace quorvale {
namespace {

WebPicture& page() {
    return web_host().picture;
}

const ScreenMemory& screen() {
    return web_host().machine.screen();
}

// The changed areas not yet drawn (WebPicture::pending, as x, y, width, height); beyond
// this many, one area around them all.
constexpr std::size_t most_pending_rectangles = 64;

// What web_compose answers.
constexpr int nothing_to_draw = 0;
constexpr int something_to_draw = 1;
constexpr int held_back = -1;

constexpr std::uint8_t blink_attribute_bit = 0x80;

// Joins `part` to a pending area it continues exactly (the title's frame sides are one
// column of cells each), else adds it.
void add_pending(const DisplayRectangle& part) {
    std::vector<DisplayRectangle>& pending = page().pending;
    for (DisplayRectangle& each : pending) {
        if (each.x == part.x && each.width == part.width &&
            (each.y + each.height == part.y || part.y + part.height == each.y)) {
            each.y = std::min(each.y, part.y);
            each.height += part.height;
            return;
        }
        if (each.y == part.y && each.height == part.height &&
            (each.x + each.width == part.x || part.x + part.width == each.x)) {
            each.x = std::min(each.x, part.x);
            each.width += part.width;
            return;
        }
    }
    pending.push_back(part);
    if (pending.size() <= most_pending_rectangles) {
        return;
    }
    pending.assign(1, bounding_rectangle(pending));
}

// Whether anything on the text screen blinks: the cursor, or a character with the blink bit.
bool text_blinks() {
    if (screen().graphics_mode_active()) {
        return false;
    }
    if (screen().cursor_visible.load(std::memory_order_relaxed)) {
        return true;
    }
    return std::any_of(screen().cells.begin(), screen().cells.end(), [](const auto& cell) {
        return ((cell.load(std::memory_order_relaxed) >> 8) & blink_attribute_bit) != 0;
    });
}

}  // namespace
}  // namespace quorvale

using namespace quorvale;

// Brings the canvas's picture up to date with the screen memory for a canvas of this size
// (device pixels): 1 when there are changed areas to draw, 0 when there are none, -1 when
// the change is held back for calm flashing (look again at web_flash_release_ms).
extern "C" EMSCRIPTEN_KEEPALIVE int web_compose(int width, int height) {
    WebPicture& picture = page();
    const ScreenMemory& shown = screen();
    const auto elapsed = static_cast<std::uint64_t>(web_host().elapsed_ms());
    // A canvas that was resized or lost its contents is drawn at once, held colours or not.
    const bool canvas_fresh = picture.contents_lost || width != picture.compositor.output_width() ||
                              height != picture.compositor.output_height();
    if (!canvas_fresh && picture.flash_limiter.holds(shown, elapsed)) {
        return held_back;
    }
    picture.contents_lost = false;
    picture.composed_elapsed_ms = elapsed;
    if (picture.compositor.compose(shown, elapsed, width, height)) {
        const bool whole =
            picture.compositor.changed().size() == 1 &&
            picture.compositor.changed().front() ==
                DisplayRectangle{0, 0, picture.compositor.output_width(), picture.compositor.output_height()};
        if (whole) {
            picture.pending.clear();
        }
        for (const DisplayRectangle& part : picture.compositor.changed()) {
            add_pending(part);
        }
        picture.flash_limiter.presented(shown, elapsed);
    }
    return picture.pending.empty() ? nothing_to_draw : something_to_draw;
}

// The next compose draws everything (the canvas lost its contents).
extern "C" EMSCRIPTEN_KEEPALIVE void web_invalidate_picture() {
    page().compositor.invalidate();
    page().contents_lost = true;
}

// The composed canvas pixels (R, G, B, A bytes, web_output_width x web_output_height).
extern "C" EMSCRIPTEN_KEEPALIVE const std::uint32_t* web_output_pixels() {
    return page().compositor.output().data();
}
extern "C" EMSCRIPTEN_KEEPALIVE int web_output_width() {
    return page().compositor.output_width();
}
extern "C" EMSCRIPTEN_KEEPALIVE int web_output_height() {
    return page().compositor.output_height();
}

// Takes the areas to draw: a count, then x, y, width and height of each; valid until the
// next call.
extern "C" EMSCRIPTEN_KEEPALIVE const std::int32_t* web_take_changed_areas() {
    WebPicture& picture = page();
    picture.handed_out.assign(1, static_cast<std::int32_t>(picture.pending.size()));
    for (const DisplayRectangle& part : picture.pending) {
        picture.handed_out.insert(picture.handed_out.end(), {part.x, part.y, part.width, part.height});
    }
    picture.pending.clear();
    return picture.handed_out.data();
}

// The screen's own picture as last composed (720 x 400 or 640 x 480, R, G, B, A bytes), for
// the page's tests.
extern "C" EMSCRIPTEN_KEEPALIVE const std::uint32_t* web_picture_pixels() {
    return page().compositor.picture().argb.data();
}
extern "C" EMSCRIPTEN_KEEPALIVE int web_picture_width() {
    return page().compositor.picture().width;
}
extern "C" EMSCRIPTEN_KEEPALIVE int web_picture_height() {
    return page().compositor.picture().height;
}

// The screen as the last compose saw it, laid out as quorvale-compose-screen reads it: the
// milliseconds of its blink phases, the cells, the palette, the mode, the cursor's row,
// column and visibility, the graphics pixels (web_composed_screen_size bytes).
extern "C" EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_composed_screen() {
    WebPicture& picture = page();
    const ScreenMemory& shown = screen();
    std::vector<std::uint8_t>& bytes = picture.composed_screen;
    bytes.clear();
    for (int shift = 0; shift < 64; shift += 8) {
        bytes.push_back(static_cast<std::uint8_t>(picture.composed_elapsed_ms >> shift));
    }
    for (const auto& cell : shown.cells) {
        const std::uint16_t value = cell.load(std::memory_order_relaxed);
        bytes.push_back(static_cast<std::uint8_t>(value));
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    for (const auto& entry : shown.palette) {
        bytes.push_back(entry.load(std::memory_order_relaxed));
    }
    bytes.push_back(shown.bios_mode.load(std::memory_order_relaxed));
    bytes.push_back(shown.cursor_row.load(std::memory_order_relaxed));
    bytes.push_back(shown.cursor_column.load(std::memory_order_relaxed));
    bytes.push_back(shown.cursor_visible.load(std::memory_order_relaxed) ? 1 : 0);
    for (const auto& pixel : shown.pixels) {
        bytes.push_back(pixel.load(std::memory_order_relaxed));
    }
    return bytes.data();
}
extern "C" EMSCRIPTEN_KEEPALIVE int web_composed_screen_size() {
    return static_cast<int>(page().composed_screen.size());
}

extern "C" EMSCRIPTEN_KEEPALIVE int web_graphics_shown() {
    return screen().graphics_mode_active() ? 1 : 0;
}

// Milliseconds until the blinking cursor or characters change, -1 when nothing blinks.
extern "C" EMSCRIPTEN_KEEPALIVE double web_blink_wait_ms() {
    if (!text_blinks()) {
        return -1;
    }
    const double elapsed = web_host().elapsed_ms();
    return static_cast<double>(next_blink_change_ms(static_cast<std::uint64_t>(elapsed))) - elapsed;
}

// Calm flashing on or off (the page follows prefers-reduced-motion), and how long a held
// frame still waits.
extern "C" EMSCRIPTEN_KEEPALIVE void web_set_reduced_motion(int reduced) {
    page().flash_limiter.set_enabled(reduced != 0);
}
extern "C" EMSCRIPTEN_KEEPALIVE double web_flash_release_wait_ms() {
    return std::max(0.0, static_cast<double>(page().flash_limiter.release_ms()) - web_host().elapsed_ms());
}
