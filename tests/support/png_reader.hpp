/*
 * Takes a whole PNG held in a string and works in three passes. The chunk walk checks the
 * structure and joins the compressed data, zlib inflates that data in one call, and the row loop
 * undoes the filters and packs the pixels. The size and channel count from IHDR fix the exact
 * number of bytes the inflated data must have. A refusal is reported through `error`, so callers
 * look there before using the pixels.
 */
#pragma once

// A small PNG reader for the tests: 8-bit RGB and RGBA, not interlaced, any of the five
// row filters, every chunk's CRC checked. It reads what the project's PNG writer writes and
// what an image editor saves in those formats; anything else is refused with a reason.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace quorvale::test_support {

struct DecodedPng {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;  // width x height, row-major, 0xAARRGGBB (0xFF.. for RGB)
    std::string error;                // empty when the file was read
};

namespace png_detail {

// The caller makes sure that four bytes exist at `offset`. The cast to unsigned char keeps a byte
// of 0x80 or more from being sign-extended over the bits already gathered.
inline std::uint32_t big_endian_u32(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t index = 0; index < 4; ++index) {
        value = value << 8 | static_cast<unsigned char>(bytes[offset + index]);
    }
    return value;
}

// Picks the neighbour closest to left + up - up_left; ties go to left, then up, an order the
// encoder must share. With left 10, up 20 and up_left 15 the estimate is 15, the distances are 5,
// 5 and 0, and up_left is returned.
inline int paeth(int left, int up, int up_left) {
    const int estimate = left + up - up_left;
    const int to_left = std::abs(estimate - left);
    const int to_up = std::abs(estimate - up);
    const int to_up_left = std::abs(estimate - up_left);
    if (to_left <= to_up && to_left <= to_up_left) {
        return left;
    }
    return to_up <= to_up_left ? up : up_left;
}

}  // namespace png_detail

inline DecodedPng decode_png(const std::string& png) {
    using png_detail::big_endian_u32;
    DecodedPng decoded;
    // Starts from a fresh result, so a size already taken from IHDR or rows already decoded do not
    // come back with the error.
    const auto refuse = [&decoded](const std::string& reason) {
        decoded = DecodedPng{};
        decoded.error = reason;
        return decoded;
    };
    if (png.size() < 8 || png.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0) {
        return refuse("not a PNG file (no PNG signature)");
    }
    std::size_t channels = 0;
    std::string compressed;
    bool ended = false;
    for (std::size_t offset = 8; !ended;) {
        // A chunk needs 12 bytes besides its data: length, kind and CRC, four each. `offset` never
        // passes the end of the string, so the subtraction cannot wrap.
        if (png.size() - offset < 12) {
            return refuse("the file ends inside a chunk");
        }
        const std::uint32_t length = big_endian_u32(png, offset);
        // Compared by subtraction so that a huge length cannot overflow a sum. Past this check the
        // data and the CRC both lie inside the string.
        if (length > png.size() - offset - 12) {
            return refuse("the file ends inside a chunk");
        }
        const std::string kind = png.substr(offset + 4, 4);
        const std::uint32_t crc = big_endian_u32(png, offset + 8 + length);
        // The CRC covers the kind and the data but not the length field, hence the start at offset
        // + 4 and the 4 + length bytes.
        if (crc != crc32(0, reinterpret_cast<const Bytef*>(png.data() + offset + 4), 4 + length)) {
            return refuse("the " + kind + " chunk's CRC is wrong");
        }
        const std::size_t data = offset + 8;
        if (offset == 8 && kind != "IHDR") {
            return refuse("the first chunk is not IHDR");
        }
        if (kind == "IHDR") {
            if (length != 13) {
                return refuse("IHDR has the wrong length");
            }
            const std::uint32_t width = big_endian_u32(png, data);
            const std::uint32_t height = big_endian_u32(png, data + 4);
            const auto byte = [&png, data](std::size_t index) { return static_cast<unsigned char>(png[data + index]); };
            // Checked while still unsigned, so the casts to int below cannot turn a large value
            // negative.
            if (width == 0 || height == 0 || width > (1u << 15) || height > (1u << 15)) {
                return refuse("the picture's size is " + std::to_string(width) + " x " + std::to_string(height));
            }
            // In order: bit depth, colour type (2 is RGB, 6 is RGBA), compression, filter method
            // and interlacing.
            if (byte(8) != 8 || (byte(9) != 2 && byte(9) != 6) || byte(10) != 0 || byte(11) != 0 || byte(12) != 0) {
                return refuse("only 8-bit RGB and RGBA pictures without interlacing are read");
            }
            decoded.width = static_cast<int>(width);
            decoded.height = static_cast<int>(height);
            channels = byte(9) == 6 ? 4 : 3;
        } else if (kind == "IDAT") {
            // The IDAT chunks carry one zlib stream that may be cut anywhere, so they are joined
            // before inflating.
            compressed.append(png, data, length);
        } else if (kind == "IEND") {
            ended = true;
        }
        offset += 12 + static_cast<std::size_t>(length);
    }
    if (compressed.empty()) {
        return refuse("there is no image data");
    }

    // Each row starts with one byte for its filter: an RGB picture 2 pixels wide has rows of 1 + 3
    // * 2 = 7 bytes.
    const std::size_t row_bytes = 1 + channels * static_cast<std::size_t>(decoded.width);
    std::string raw(row_bytes * static_cast<std::size_t>(decoded.height), '\0');
    uLongf raw_size = raw.size();
    // Data too long for the buffer makes uncompress fail; data too short shows in the size it
    // writes back to `raw_size`.
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size, reinterpret_cast<const Bytef*>(compressed.data()),
                   compressed.size()) != Z_OK ||
        raw_size != raw.size()) {
        return refuse("the image data does not inflate to the picture's rows");
    }

    // Undo each row's filter in place: every byte is predicted from the byte one pixel to its
    // left, the byte above, or both, as already decoded.
    const std::size_t row_data = row_bytes - 1;
    // The first row has nothing above it, and the filters count that as zeros.
    std::vector<unsigned char> previous(row_data, 0);
    decoded.argb.resize(static_cast<std::size_t>(decoded.width) * decoded.height);
    for (int y = 0; y < decoded.height; ++y) {
        unsigned char* row = reinterpret_cast<unsigned char*>(raw.data()) + row_bytes * static_cast<std::size_t>(y);
        const int filter = row[0];
        if (filter > 4) {
            return refuse("row " + std::to_string(y) + " has the unknown filter " + std::to_string(filter));
        }
        unsigned char* bytes = row + 1;
        for (std::size_t index = 0; index < row_data; ++index) {
            // One pixel back is `channels` bytes back, the same colour component; the first pixel
            // has zeros to its left.
            const int left = index >= channels ? bytes[index - channels] : 0;
            const int up = previous[index];
            const int up_left = index >= channels ? previous[index - channels] : 0;
            const int prediction = filter == 1   ? left
                                   : filter == 2 ? up
                                   : filter == 3 ? (left + up) / 2
                                   : filter == 4 ? png_detail::paeth(left, up, up_left)
                                                 : 0;
            // The sum wraps modulo 256, as the filters require: 250 + 10 gives 4.
            bytes[index] = static_cast<unsigned char>(bytes[index] + prediction);
        }
        for (int x = 0; x < decoded.width; ++x) {
            const unsigned char* pixel = bytes + channels * static_cast<std::size_t>(x);
            const std::uint32_t alpha = channels == 4 ? pixel[3] : 0xFF;
            decoded.argb[static_cast<std::size_t>(y) * decoded.width + x] =
                alpha << 24 | static_cast<std::uint32_t>(pixel[0]) << 16 | static_cast<std::uint32_t>(pixel[1]) << 8 |
                pixel[2];
        }
        // Runs after the row is decoded, because the next row's predictions use decoded bytes, not
        // filtered ones.
        previous.assign(bytes, bytes + row_data);
    }
    return decoded;
}

}  // namespace quorvale::test_support
