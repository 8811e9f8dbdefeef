#include "icon_design.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>

#include "attractor_path.hpp"
#include "device/screen_memory.hpp"
#include "host/common/screen_renderer.hpp"

namespace quorvale::icon {
namespace {

// The colour numbers of the passes, in drawing order: the program's bright colours.
constexpr std::array<int, 6> pass_colors = {11, 14, 13, 10, 12, 9};
constexpr int tile_color = 0;
constexpr int rim_color = 8;

std::uint32_t color_of(int color_number) {
    return palette_value_to_argb(default_palette[static_cast<std::size_t>(color_number)]);
}

struct Detail {
    std::size_t skipped_points;
    std::size_t point_count;
    std::size_t pass_count;
    double stroke_width;
};

// How much of the orbit an icon of this size shows, and how thick: a 16-pixel icon has room
// for a few loops in strokes of about two pixels, a large one for a dense attractor. Each
// part starts where the orbit has just left one wing for the other (points 2337 and 2888
// of this orbit), so even the shortest part holds loops around both wings.
Detail detail_for(int pixel_size) {
    if (pixel_size != 0 && pixel_size <= 24) {
        return {2888, 400, 2, 1.8 / 16};
    }
    if (pixel_size != 0 && pixel_size <= 48) {
        return {2888, 800, 3, 0.06};
    }
    if (pixel_size != 0 && pixel_size <= 128) {
        return {2888, 1500, 4, 0.032};
    }
    return {2337, 5000, 6, 0.016};
}

}  // namespace

IconDesign design_icon(int pixel_size) {
    IconDesign design;
    const bool small = pixel_size != 0 && pixel_size <= 24;
    design.tile_inset = small ? 0.0 : 1.0 / 16;
    design.corner_radius = small ? 3.0 / 16 : 0.16;
    design.rim_width = small ? 1.0 / 16 : 0.018;
    design.tile_argb = color_of(tile_color);
    design.rim_argb = color_of(rim_color);

    const Detail detail = detail_for(pixel_size);
    design.stroke_width = detail.stroke_width;
    const std::vector<PicturePoint> path = attractor_path(detail.skipped_points, detail.point_count);

    // The orbit's bounding box, fitted into the tile's inner area keeping its shape.
    int left = std::numeric_limits<int>::max();
    int right = std::numeric_limits<int>::min();
    int top = left;
    int bottom = right;
    for (const PicturePoint& point : path) {
        left = std::min(left, point.column);
        right = std::max(right, point.column);
        top = std::min(top, point.row);
        bottom = std::max(bottom, point.row);
    }
    const double margin = design.tile_inset + design.rim_width + design.stroke_width * 0.5 + (small ? 0.02 : 0.07);
    const double room = 1.0 - 2 * margin;
    const double width = right - left;
    const double height = bottom - top;
    const double scale = room / std::max(width, height);
    const double offset_x = 0.5 - width * scale / 2;
    const double offset_y = 0.5 - height * scale / 2;

    const std::size_t pass_length = (path.size() + detail.pass_count - 1) / detail.pass_count;
    for (std::size_t start = 0; start < path.size(); start += pass_length) {
        IconStroke stroke;
        stroke.color_argb = color_of(pass_colors[(start / pass_length) % pass_colors.size()]);
        // Each pass begins where the last one ended, so the line is unbroken.
        const std::size_t first = start == 0 ? 0 : start - 1;
        const std::size_t end = std::min(path.size(), start + pass_length);
        for (std::size_t index = first; index < end; ++index) {
            stroke.points.push_back(
                {offset_x + (path[index].column - left) * scale, offset_y + (path[index].row - top) * scale});
        }
        design.strokes.push_back(std::move(stroke));
    }
    return design;
}

}  // namespace quorvale::icon
