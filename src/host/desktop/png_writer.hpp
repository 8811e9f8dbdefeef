#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvale {

// What a PNG file keeps of 0xAARRGGBB words, and how hard zlib compresses it (0 to 9).
struct PngFormat {
    bool keeps_alpha = false;  // 8-bit RGBA when true, 8-bit RGB (alpha ignored) when false
    int compression_level = 6;
};

// The format of the screenshots: 8-bit RGB at zlib's default level.
inline constexpr PngFormat screenshot_png{false, 6};
// The format of the application icon: 8-bit RGBA, compressed hardest, since it is drawn once.
inline constexpr PngFormat icon_png{true, 9};

// Encodes a picture of 0xAARRGGBB words (row-major) as a PNG file's bytes in `format`,
// every row unfiltered. Empty for a picture without area, too large, or with fewer words
// than its area.
std::string encode_png(const std::vector<std::uint32_t>& argb, int width, int height,
                       PngFormat format = screenshot_png);

}  // namespace quorvale
