#pragma once

#include <cstddef>
#include <vector>

namespace quorvale::icon {

// A point of the orbit as the program plots it: a pixel of the 640 x 480 picture.
struct PicturePoint {
    int column = 0;
    int row = 0;
};

// The first `point_count` points of the orbit that the program draws on the XZ plane for
// sigma 10, r 28, b 2.6666667 in its singing setting, after the first `skipped_points`:
// the program's own stepper, projection and pixel rounding.
std::vector<PicturePoint> attractor_path(std::size_t skipped_points, std::size_t point_count);

}  // namespace quorvale::icon
