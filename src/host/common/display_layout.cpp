/*
 * Works out, in whole numbers only, where the picture goes in an output, how far to enlarge it
 * first and how large a new window starts. The functions share no state, so a caller asks again
 * when a size changes. Apart from bounding_rectangle, they answer sizes without area with an empty
 * rectangle, factors of 1, false or the smallest scale.
 */
#include "host/common/display_layout.hpp"

#include <algorithm>

#include "device/screen_memory.hpp"

namespace quorvale {

namespace {

// Room left around a new window for its title bar and borders.
constexpr int window_frame_margin = 64;
constexpr int largest_initial_scale = 8;

// Rounds up for positive operands: 1366 over 640 gives 2005 / 640 = 3, and 1280 over 640 gives
// exactly 2.
int ceiling_ratio(int numerator, int denominator) {
    return (numerator + denominator - 1) / denominator;
}

}  // namespace

DisplayRectangle bounding_rectangle(std::span<const DisplayRectangle> parts) {
    // Starting from the first part, not from zeros, keeps the origin out of the result unless a
    // part reaches it.
    int left = parts.front().x;
    int top = parts.front().y;
    int right = parts.front().x + parts.front().width;
    int bottom = parts.front().y + parts.front().height;
    for (const DisplayRectangle& part : parts) {
        left = std::min(left, part.x);
        top = std::min(top, part.y);
        right = std::max(right, part.x + part.width);
        bottom = std::max(bottom, part.y + part.height);
    }
    return DisplayRectangle{left, top, right - left, bottom - top};
}

DisplayRectangle picture_rectangle(int output_width, int output_height) {
    if (output_width <= 0 || output_height <= 0) {
        return {};
    }
    // The largest 4:3 rectangle; where that is a whole multiple of 640 x 480 it is shown
    // by whole factors, otherwise it is scaled sharply.
    int width = 0;
    int height = 0;
    // Compares the shapes by cross-multiplying, in 64 bits so large sizes cannot overflow. For
    // 1280 x 1024, 3840 <= 4096, so the width decides; for 1366 x 768, 4098 > 3072, so the height
    // does.
    if (static_cast<long long>(output_width) * 3 <= static_cast<long long>(output_height) * 4) {
        width = output_width;
        height = static_cast<int>(static_cast<long long>(output_width) * 3 / 4);
    } else {
        width = static_cast<int>(static_cast<long long>(output_height) * 4 / 3);
        height = output_height;
    }
    // Rounding down can leave nothing: an output 1 wide and 100 high gives a height of 3 / 4 = 0.
    if (width <= 0 || height <= 0) {
        return {};
    }
    return DisplayRectangle{(output_width - width) / 2, (output_height - height) / 2, width, height};
}

PrescaleFactors sharp_prescale_factors(int source_width, int source_height, int destination_width,
                                       int destination_height, int max_texture_width, int max_texture_height) {
    if (source_width <= 0 || source_height <= 0 || destination_width <= 0 || destination_height <= 0) {
        return {};
    }
    const auto factor = [](int source, int destination, int max_texture) {
        const int wanted = std::max(1, ceiling_ratio(destination, source));
        // A limit of 0 or less means no limit. A source already larger than the limit still gets
        // 1, never 0.
        const int allowed = max_texture > 0 ? std::max(1, max_texture / source) : wanted;
        return std::min(wanted, allowed);
    };
    return PrescaleFactors{factor(source_width, destination_width, max_texture_width),
                           factor(source_height, destination_height, max_texture_height)};
}

bool scales_by_whole_factors(int source_width, int source_height, int destination_width, int destination_height) {
    // The sources are tested first so that neither remainder divides by zero.
    return source_width > 0 && source_height > 0 && destination_width >= source_width &&
           destination_height >= source_height && destination_width % source_width == 0 &&
           destination_height % source_height == 0;
}

int initial_window_scale(int usable_width, int usable_height) {
    // The tighter axis decides: 1920 x 1080 gives min(1856 / 640, 1016 / 480) = 2.
    const int scale = std::min((usable_width - window_frame_margin) / graphics_width,
                               (usable_height - window_frame_margin) / graphics_height);
    return std::clamp(scale, 1, largest_initial_scale);
}

}  // namespace quorvale
