#pragma once

#include <cstdint>
#include <vector>

namespace quorvale::icon {

// A point of the icon, in units of the icon's edge: (0, 0) is the top left corner, (1, 1)
// the bottom right one.
struct IconPoint {
    double x = 0;
    double y = 0;
};

// One part of the orbit, drawn as a polyline with round caps and joins.
struct IconStroke {
    std::uint32_t color_argb = 0;
    std::vector<IconPoint> points;
};

// The icon as vector shapes: a dark rounded tile with a rim, and the attractor on it in the
// program's bright colours, pass after pass, as the program draws it. All lengths are in
// units of the icon's edge.
struct IconDesign {
    double tile_inset = 0;
    double corner_radius = 0;
    double rim_width = 0;
    std::uint32_t tile_argb = 0;
    std::uint32_t rim_argb = 0;
    double stroke_width = 0;
    std::vector<IconStroke> strokes;
};

// The design for an icon of `pixel_size` pixels; small sizes get fewer loops and thicker
// strokes, so the shape still reads at 16 pixels. A pixel size of 0 is the scalable design.
IconDesign design_icon(int pixel_size);

}  // namespace quorvale::icon
