#pragma once

#include <cstdint>
#include <vector>

#include "icon_design.hpp"

namespace quorvale::icon {

// A square picture, row-major, 0xAARRGGBB with straight (not premultiplied) alpha.
struct IconImage {
    int size = 0;
    std::vector<std::uint32_t> argb;
};

// Draws the design at `size` x `size` pixels, antialiased by supersampling.
IconImage rasterize_icon(const IconDesign& design, int size);

}  // namespace quorvale::icon
