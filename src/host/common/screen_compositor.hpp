#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "device/screen_memory.hpp"
#include "host/common/display_layout.hpp"
#include "host/common/screen_renderer.hpp"

namespace quorvale {

// How one axis of the picture maps onto its destination, output pixel by output pixel:
// each output pixel blends two neighbouring picture pixels (`first`, `second`) with
// `second_weight` of 256 for the second. This is sharp scaling: the picture enlarged by
// the smallest whole factor that reaches the destination, nearest-neighbour, then reduced
// linearly, so only the output pixels where two picture pixels meet are blended; at a
// whole-multiple scale no pixel is blended at all.
struct AxisMap {
    std::vector<int> first;
    std::vector<int> second;
    std::vector<std::uint16_t> second_weight;
    // For each picture pixel, the output pixels that can show any of it: from
    // `reach_begin[p]` to `reach_end[p]` (exclusive).
    std::vector<int> reach_begin;
    std::vector<int> reach_end;
};
AxisMap map_axis(int source_size, int destination_size);

// Scales `source` to width x height (row-major ARGB in `out`) as the window shows it.
void scale_picture(const Picture& source, int width, int height, std::vector<std::uint32_t>& out);

// Keeps the window's whole output picture (the 4:3 picture, sharply scaled, in black bars)
// and brings it up to date from the screen memory once per display frame, redrawing only
// what changed: the text cells whose glyph, colours or cursor changed, the 16 x 16 blocks
// of graphics pixels that changed, everything after a palette, mode or size change. So a
// screen that stands still costs one comparison of its cells a frame, and a flickering
// frame of 160 cells costs those cells only.
class ScreenCompositor {
public:
    // How the output's words hold a pixel: 0xAARRGGBB (the desktop's textures), or the bytes
    // R, G, B, A in memory order (a canvas's ImageData), so the page needs no conversion.
    // Only the colours differ; the scaling blends each channel alike.
    enum class PixelOrder { argb_words, rgba_bytes };
    explicit ScreenCompositor(PixelOrder order = PixelOrder::argb_words) : order_(order) {}

    // Looks at the screen as it is now (`elapsed_ms` since the window opened sets the blink
    // phases) for an output of this size. True when the output changed; changed() then
    // says where.
    bool compose(const ScreenMemory& screen, std::uint64_t elapsed_ms, int output_width, int output_height);
    // The next compose redraws the whole output (its contents were lost, say).
    void invalidate() { valid_ = false; }

    const std::vector<std::uint32_t>& output() const { return output_; }
    int output_width() const { return output_width_; }
    int output_height() const { return output_height_; }
    const std::vector<DisplayRectangle>& changed() const { return changed_; }
    DisplayRectangle picture_area() const { return area_; }
    // The screen's picture as last composed, at its own size (720 x 400 or 640 x 480), in
    // the output's pixel order.
    const Picture& picture() const { return source_; }

private:
    struct SourceRectangle {
        int x, y, width, height;
    };
    void capture(const ScreenMemory& screen, std::uint64_t elapsed_ms);
    void lay_out(int output_width, int output_height);
    void find_changes(std::vector<SourceRectangle>& changes);
    void render_source(const SourceRectangle& rectangle);
    void compose_rectangle(const SourceRectangle& rectangle);

    PixelOrder order_;
    bool valid_ = false;
    bool graphics_ = false;
    std::array<std::uint32_t, 16> colors_{};
    // Each text cell as shown: code, foreground and background colour numbers, cursor.
    std::vector<std::uint32_t> cells_;
    std::vector<std::uint32_t> shown_cells_;
    std::vector<std::uint8_t> pixels_;
    std::vector<std::uint8_t> shown_pixels_;
    std::array<std::uint32_t, 16> shown_colors_{};
    bool shown_graphics_ = false;

    Picture source_;
    int output_width_ = 0;
    int output_height_ = 0;
    DisplayRectangle area_;
    AxisMap columns_;
    AxisMap rows_;
    std::vector<std::uint32_t> output_;
    std::vector<DisplayRectangle> changed_;
};

}  // namespace quorvale
