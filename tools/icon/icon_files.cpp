#include "icon_files.hpp"

#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace quorvale::icon {
namespace {

constexpr double svg_edge = 512;

void append_big_endian(std::vector<unsigned char>& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<unsigned char>(value >> shift));
    }
}

// A PNG chunk: length, type, data, and the CRC of type and data.
void append_chunk(std::vector<unsigned char>& file, const char (&type)[5], const std::vector<unsigned char>& data) {
    append_big_endian(file, static_cast<std::uint32_t>(data.size()));
    const std::size_t type_start = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, file.data() + type_start, static_cast<uInt>(file.size() - type_start));
    append_big_endian(file, static_cast<std::uint32_t>(crc));
}

bool write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream output(path, std::ios::binary | std::ios::trunc);
    output.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    output.close();
    return static_cast<bool>(output);
}

std::string hex_color(std::uint32_t argb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", argb & 0xFFFFFFu);
    return text;
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value * svg_edge);
    return text;
}

}  // namespace

bool write_png(const IconImage& image, const std::filesystem::path& path) {
    // Each row: filter type 0 (none), then red, green, blue, alpha of every pixel.
    std::vector<unsigned char> raw;
    raw.reserve(static_cast<std::size_t>(image.size) * (image.size * 4 + 1));
    for (int row = 0; row < image.size; ++row) {
        raw.push_back(0);
        for (int column = 0; column < image.size; ++column) {
            const std::uint32_t pixel = image.argb[static_cast<std::size_t>(row) * image.size + column];
            raw.push_back(static_cast<unsigned char>(pixel >> 16));
            raw.push_back(static_cast<unsigned char>(pixel >> 8));
            raw.push_back(static_cast<unsigned char>(pixel));
            raw.push_back(static_cast<unsigned char>(pixel >> 24));
        }
    }
    uLongf compressed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> compressed(compressed_size);
    if (compress2(compressed.data(), &compressed_size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) {
        return false;
    }
    compressed.resize(compressed_size);

    std::vector<unsigned char> header;
    append_big_endian(header, static_cast<std::uint32_t>(image.size));
    append_big_endian(header, static_cast<std::uint32_t>(image.size));
    // Bit depth 8, colour type 6 (RGBA), deflate, adaptive filtering, no interlace.
    header.insert(header.end(), {8, 6, 0, 0, 0});

    std::vector<unsigned char> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    append_chunk(file, "IHDR", header);
    append_chunk(file, "IDAT", compressed);
    append_chunk(file, "IEND", {});
    return write_bytes(path, std::string(file.begin(), file.end()));
}

bool write_svg(const IconDesign& design, const std::filesystem::path& path) {
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"512\" height=\"512\" viewBox=\"0 0 512 512\">\n";
    // The rim is the tile's outer band: an outer rounded square in the rim colour, the tile
    // colour inside it.
    const double inner_inset = design.tile_inset + design.rim_width;
    const double inner_radius = std::max(0.0, design.corner_radius - design.rim_width);
    svg += "  <rect x=\"" + number(design.tile_inset) + "\" y=\"" + number(design.tile_inset) + "\" width=\"" +
           number(1 - 2 * design.tile_inset) + "\" height=\"" + number(1 - 2 * design.tile_inset) + "\" rx=\"" +
           number(design.corner_radius) + "\" fill=\"" + hex_color(design.rim_argb) + "\"/>\n";
    svg += "  <rect x=\"" + number(inner_inset) + "\" y=\"" + number(inner_inset) + "\" width=\"" +
           number(1 - 2 * inner_inset) + "\" height=\"" + number(1 - 2 * inner_inset) + "\" rx=\"" +
           number(inner_radius) + "\" fill=\"" + hex_color(design.tile_argb) + "\"/>\n";
    for (const IconStroke& stroke : design.strokes) {
        svg += "  <path fill=\"none\" stroke=\"" + hex_color(stroke.color_argb) + "\" stroke-width=\"" +
               number(design.stroke_width) + "\" stroke-linecap=\"round\" stroke-linejoin=\"round\" d=\"";
        for (std::size_t index = 0; index < stroke.points.size(); ++index) {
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
        list += (index + 1) % 8 == 0 ? '\n' : ' ';
    }
    return write_bytes(path, list);
}

}  // namespace quorvale::icon
