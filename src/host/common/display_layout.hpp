#pragma once

#include <span>

namespace quorvale {

// Where the picture goes in a window of a given size, in output pixels (which are more
// than the window's screen coordinates on a high-DPI display). Both pictures, the
// 640 x 480 graphics screen and the 720 x 400 text screen, are shown in the same 4:3
// rectangle, as a VGA monitor showed them.
struct DisplayRectangle {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    friend bool operator==(const DisplayRectangle&, const DisplayRectangle&) = default;
};

// The smallest rectangle that holds every one of `parts` (at least one).
DisplayRectangle bounding_rectangle(std::span<const DisplayRectangle> parts);

// The largest 4:3 rectangle that fits the output, centred; the rest of the output stays
// black. When it is a whole multiple of 640 x 480 (a 1280 x 1024 output gives 1280 x 960)
// the picture is shown by whole factors, otherwise sharply scaled (1366 x 768 shows
// 1024 x 768). Empty for an output without area.
DisplayRectangle picture_rectangle(int output_width, int output_height);

// How many times a picture is enlarged along each axis before a filtered reduction to its
// destination ("sharp" scaling): the smallest whole factors that reach or pass the
// destination, kept within the largest texture the renderer can make. Filtering after a
// whole-factor enlargement blends only the one output pixel where two picture pixels meet,
// so edges stay crisp and every pixel keeps its share of the picture.
struct PrescaleFactors {
    int horizontal = 1;
    int vertical = 1;
    friend bool operator==(const PrescaleFactors&, const PrescaleFactors&) = default;
};
PrescaleFactors sharp_prescale_factors(int source_width, int source_height, int destination_width,
                                       int destination_height, int max_texture_width, int max_texture_height);

// True when the destination is a whole multiple of the source along both axes: then plain
// nearest-neighbour scaling is exact and no enlargement step is needed.
bool scales_by_whole_factors(int source_width, int source_height, int destination_width, int destination_height);

// The whole multiple of 640 x 480 for a new window on a desktop whose usable area (free of
// panels) is this large, leaving room for the window's frame; at least 1.
int initial_window_scale(int usable_width, int usable_height);

}  // namespace quorvale
