#pragma once

#include <filesystem>

#include "icon_design.hpp"
#include "icon_raster.hpp"

namespace quorvale::icon {

// Each writer returns false when the file could not be written completely.

// An 8-bit RGBA PNG, compressed with zlib at its hardest level.
bool write_png(const IconImage& image, const std::filesystem::path& path);

// The design as an SVG document drawn on a 512-unit square.
bool write_svg(const IconDesign& design, const std::filesystem::path& path);

// The pixels as a C++ initialiser list of 0xAARRGGBB words, row by row, for a program to
// embed the icon.
bool write_pixel_list(const IconImage& image, const std::filesystem::path& path);

}  // namespace quorvale::icon
