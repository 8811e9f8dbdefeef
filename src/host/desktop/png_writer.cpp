/*
 * Builds a complete PNG file in memory: the pixel words become unfiltered rows, zlib compresses
 * them in one call, and the result is wrapped in chunks behind the signature. A refused picture or
 * a failed compression gives an empty string.
 */
#include "host/desktop/png_writer.hpp"

#include <zlib.h>

#include <array>
#include <climits>

namespace quorvale {

namespace {

// PNG stores its numbers with the highest byte first: 640 becomes 00 00 02 80, whatever the
// machine's own byte order.
void append_u32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

void append_chunk(std::string& out, const char (&type)[5], const std::string& data) {
    append_u32(out, static_cast<std::uint32_t>(data.size()));
    // The length before this point counts the data alone, while the checksum covers type and data,
    // so its start is noted after the length is written.
    const std::size_t type_start = out.size();
    out.append(type, 4);
    out += data;
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(out.data() + type_start), static_cast<uInt>(4 + data.size()));
    append_u32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::string encode_png(const std::vector<std::uint32_t>& argb, int width, int height, PngFormat format) {
    constexpr long long largest_side = 1 << 15;
    // The signs are tested before the casts, since a negative side would turn into a huge unsigned
    // number.
    if (width <= 0 || height <= 0 || width > largest_side || height > largest_side ||
        argb.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        return {};
    }
    // Each row: filter type 0 (none), then red, green, blue (and alpha) of every pixel.
    const std::size_t channels = format.keeps_alpha ? 4 : 3;
    // An RGB row 640 pixels wide takes 1 + 3 * 640 = 1921 bytes.
    const std::size_t row_bytes = 1 + channels * static_cast<std::size_t>(width);
    // The zero fill also sets each row's filter byte, so the loop writes only from the second byte
    // on.
    std::string raw(row_bytes * static_cast<std::size_t>(height), '\0');
    for (int y = 0; y < height; ++y) {
        char* row = raw.data() + row_bytes * static_cast<std::size_t>(y);
        const std::uint32_t* pixels = argb.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            char* pixel = row + 1 + channels * static_cast<std::size_t>(x);
            pixel[0] = static_cast<char>((pixels[x] >> 16) & 0xFF);
            pixel[1] = static_cast<char>((pixels[x] >> 8) & 0xFF);
            pixel[2] = static_cast<char>(pixels[x] & 0xFF);
            if (format.keeps_alpha) {
                pixel[3] = static_cast<char>((pixels[x] >> 24) & 0xFF);
            }
        }
    }
    // compressBound gives the worst case, so the buffer is large enough; compress2 then puts the
    // true length into compressed_size.
    uLongf compressed_size = compressBound(static_cast<uLong>(raw.size()));
    std::string compressed(compressed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &compressed_size,
                  reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                  format.compression_level) != Z_OK) {
        return {};
    }
    compressed.resize(compressed_size);

    // The length is given because the header's bytes below contain zeros that would end a plain
    // string; the signature is built the same way.
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    append_u32(header, static_cast<std::uint32_t>(width));
    append_u32(header, static_cast<std::uint32_t>(height));
    // Bit depth 8, colour type 6 (RGBA) or 2 (RGB), deflate, adaptive filtering, no interlace.
    header += std::string(format.keeps_alpha ? "\x08\x06\x00\x00\x00" : "\x08\x02\x00\x00\x00", 5);
    // The format wants IHDR first and IEND last. IHDR holds 13 bytes: two sides of 4 and the 5
    // format bytes.
    append_chunk(png, "IHDR", header);
    append_chunk(png, "IDAT", compressed);
    append_chunk(png, "IEND", {});
    return png;
}

}  // namespace quorvale
