/*
 * Turns a finished icon into bytes in memory, as a PNG, an SVG document or a text list of pixels,
 * and writes them to disk in one go. The three public writers share one file helper, so a failed
 * open, write or close reaches the caller as false. The folder must already exist, since opening a
 * stream does not create it.
 */
#include "icon_files.hpp"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/desktop/png_writer.hpp"

namespace quorvale::icon {
namespace {

constexpr double svg_edge = 512;

bool write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    // Truncating discards an older, longer file, so none of its tail remains.
    std::ofstream output(path, std::ios::binary | std::ios::trunc);
    output.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the state is tested only afterwards: a full disk may show up
    // no earlier.
    output.close();
    return static_cast<bool>(output);
}

std::string hex_color(std::uint32_t argb) {
    // Exactly "#", six digits and the terminator; the mask drops alpha, which would need two more
    // digits.
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", argb & 0xFFFFFFu);
    return text;
}

// Scales edge units to the 512-unit square, to one decimal: 1.0 / 16 gives "32.0", 0.016 gives
// "8.2".
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value * svg_edge);
    return text;
}

}  // namespace

bool write_png(const IconImage& image, const std::filesystem::path& path) {
    const std::string png = encode_png(image.argb, image.size, image.size, icon_png);
    // An empty encoding fails before the path is opened, leaving an existing file untouched.
    return !png.empty() && write_bytes(path, png);
}

bool write_svg(const IconDesign& design, const std::filesystem::path& path) {
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"512\" height=\"512\" viewBox=\"0 0 512 512\">\n";
    // The rim is the tile's outer band: an outer rounded square in the rim colour, the tile
    // colour inside it.
    const double inner_inset = design.tile_inset + design.rim_width;
    // Subtracting the rim width keeps both corners concentric: 0.16 - 0.018 = 0.142, written
    // "72.7".
    const double inner_radius = std::max(0.0, design.corner_radius - design.rim_width);
    svg += "  <rect x=\"" + number(design.tile_inset) + "\" y=\"" + number(design.tile_inset) + "\" width=\"" +
           number(1 - 2 * design.tile_inset) + "\" height=\"" + number(1 - 2 * design.tile_inset) + "\" rx=\"" +
           number(design.corner_radius) + "\" fill=\"" + hex_color(design.rim_argb) + "\"/>\n";
    svg += "  <rect x=\"" + number(inner_inset) + "\" y=\"" + number(inner_inset) + "\" width=\"" +
           number(1 - 2 * inner_inset) + "\" height=\"" + number(1 - 2 * inner_inset) + "\" rx=\"" +
           number(inner_radius) + "\" fill=\"" + hex_color(design.tile_argb) + "\"/>\n";
    // SVG paints in document order, so later strokes cover earlier ones.
    for (const IconStroke& stroke : design.strokes) {
        svg += "  <path fill=\"none\" stroke=\"" + hex_color(stroke.color_argb) + "\" stroke-width=\"" +
               number(design.stroke_width) + "\" stroke-linecap=\"round\" stroke-linejoin=\"round\" d=\"";
        for (std::size_t index = 0; index < stroke.points.size(); ++index) {
            // Coordinate pairs after the first "M" pair are implicit line-to commands.
            svg += index == 0 ? "M" : " ";
            svg += number(stroke.points[index].x) + "," + number(stroke.points[index].y);
        }
        svg += "\"/>\n";
    }
    svg += "</svg>\n";
    return write_bytes(path, svg);
}

bool write_pixel_list(const IconImage& image, const std::filesystem::path& path) {
    std::string list;
    char word[16];
    for (std::size_t index = 0; index < image.argb.size(); ++index) {
        std::snprintf(word, sizeof word, "0x%08X,", image.argb[index]);
        list += word;
        // Eight words to a line, so a 64-pixel row takes eight lines.
        list += (index + 1) % 8 == 0 ? '\n' : ' ';
    }
    return write_bytes(path, list);
}

}  // namespace quorvale::icon
