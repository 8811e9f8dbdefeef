#pragma once

#include <array>
#include <cstdint>

namespace quorvale {

inline constexpr int glyph_width = 8;
inline constexpr int glyph_height = 16;

// The 256 glyphs of code page 437, 16 rows of 8 dots each, most significant bit leftmost;
// generated at build time from Debian's console-data font.
extern const std::array<std::uint8_t, 256 * 16> cp437_font_rows;

}  // namespace quorvale
