#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvale {

// Encodes a picture of 0xAARRGGBB words (row-major, alpha ignored) as a PNG file's bytes:
// 8-bit RGB, compressed with zlib. Empty for a picture without area or too large.
std::string encode_png(const std::vector<std::uint32_t>& argb, int width, int height);

}  // namespace quorvale
