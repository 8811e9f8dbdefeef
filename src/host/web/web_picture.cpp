// The picture for the page's canvas: the screen memory through the desktop's renderer,
// converted to the canvas's byte order, and where it goes on the page.

#include <emscripten.h>

#include <array>
#include <cstdint>
#include <vector>

#include "device/screen_memory.hpp"
#include "host/common/display_layout.hpp"
#include "host/common/screen_renderer.hpp"
#include "host/web/web_host.hpp"

namespace quorvale {
namespace {

Picture picture;
std::vector<std::uint32_t> canvas_pixels;

// The layout answer the page reads: the picture's rectangle on the canvas, whether it is a
// whole multiple of the picture, and the sharp-scaling prescale factors otherwise.
std::array<std::int32_t, 7> layout;
// Larger than any canvas the page makes; the browser's own limit is far above it.
constexpr int largest_prescale_size = 16384;

// 0xAARRGGBB words into the bytes R, G, B, A that ImageData holds, read as little-endian
// words.
constexpr std::uint32_t canvas_word(std::uint32_t argb) {
    return (argb & 0xFF00FF00u) | ((argb & 0xFFu) << 16) | ((argb >> 16) & 0xFFu);
}
static_assert(canvas_word(0xFF112233u) == 0xFF332211u);

}  // namespace
}  // namespace quorvale

using namespace quorvale;

// Renders the current screen memory; the pixels stay valid until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const std::uint32_t* web_render_picture() {
    render_screen(screen_memory, static_cast<std::uint64_t>(web_host().elapsed_ms()), picture);
    canvas_pixels.resize(picture.argb.size());
    for (std::size_t index = 0; index < picture.argb.size(); ++index) {
        canvas_pixels[index] = canvas_word(picture.argb[index]);
    }
    return canvas_pixels.data();
}

extern "C" EMSCRIPTEN_KEEPALIVE int web_picture_width() {
    return picture.width;
}
extern "C" EMSCRIPTEN_KEEPALIVE int web_picture_height() {
    return picture.height;
}

// Where a picture of this size goes on a canvas of this size (in device pixels), by the
// desktop window's rules: 4:3, whole multiples when they fit, sharp scaling otherwise.
extern "C" EMSCRIPTEN_KEEPALIVE const std::int32_t* web_layout(int canvas_width, int canvas_height, int source_width,
                                                               int source_height) {
    const DisplayRectangle rectangle = picture_rectangle(canvas_width, canvas_height);
    const bool whole = scales_by_whole_factors(source_width, source_height, rectangle.width, rectangle.height);
    const PrescaleFactors factors =
        rectangle.empty() ? PrescaleFactors{}
                          : sharp_prescale_factors(source_width, source_height, rectangle.width, rectangle.height,
                                                   largest_prescale_size, largest_prescale_size);
    layout = {rectangle.x,   rectangle.y,        rectangle.width, rectangle.height,
              whole ? 1 : 0, factors.horizontal, factors.vertical};
    return layout.data();
}
