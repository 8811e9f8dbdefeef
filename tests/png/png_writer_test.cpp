/*
 * Encodes small computed pictures and takes the files apart with zlib and plain byte offsets,
 * without the tests' PNG reader, so that a mistake shared by writer and reader would still show.
 * Pictures are rows of 0xAARRGGBB words, and the expected channels are shifted out of the same
 * words that were encoded. One test follows the chunks of an RGB file, one compares whole files
 * byte for byte, and one checks the RGBA format at fixed offsets. Pictures the writer cannot
 * encode must give an empty string.
 */
#include "host/desktop/png_writer.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quorvale {
namespace {

// Reads a big-endian number, so 00 00 00 25 is 37. The cast matters where char is signed: a byte
// of 0x80 or more would otherwise widen to a negative number and set all the higher bits.
std::uint32_t u32_at(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int index = 0; index < 4; ++index) {
        value = value << 8 | static_cast<unsigned char>(bytes[offset + index]);
    }
    return value;
}

TEST(PngWriter, WritesAnRgbPngThatDecodesToThePicture) {
    const int width = 37;
    const int height = 5;
    std::vector<std::uint32_t> picture(width * height);
    for (int index = 0; index < width * height; ++index) {
        picture[index] = 0xFF000000u | static_cast<std::uint32_t>(index * 2654435761u & 0xFFFFFF);
    }
    const std::string png = encode_png(picture, width, height);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

    // Walk the chunks, checking every CRC; collect the image data.
    std::size_t offset = 8;
    std::string data;
    std::vector<std::string> kinds;
    // A chunk takes 12 bytes besides its data: length, kind and CRC. IHDR with its 13 bytes thus
    // leads from offset 8 to 33.
    while (offset < png.size()) {
        const std::uint32_t length = u32_at(png, offset);
        const std::string kind = png.substr(offset + 4, 4);
        kinds.push_back(kind);
        const std::uint32_t crc = u32_at(png, offset + 8 + length);
        EXPECT_EQ(crc, crc32(0, reinterpret_cast<const Bytef*>(png.data() + offset + 4), 4 + length)) << kind;
        if (kind == "IHDR") {
            EXPECT_EQ(u32_at(png, offset + 8), static_cast<std::uint32_t>(width));
            EXPECT_EQ(u32_at(png, offset + 12), static_cast<std::uint32_t>(height));
            // Eight bits a channel, colour type 2 for RGB, then zeros for compression, filter
            // method and interlacing. The length 5 is given because the text holds zero bytes.
            EXPECT_EQ(png.substr(offset + 16, 5), std::string("\x08\x02\x00\x00\x00", 5));
        } else if (kind == "IDAT") {
            data += png.substr(offset + 8, length);
        }
        offset += 12 + length;
    }
    // Ending exactly here means that the lengths add up to the file and nothing trails after IEND.
    EXPECT_EQ(offset, png.size());
    EXPECT_EQ(kinds, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));

    std::string raw(static_cast<std::size_t>(height) * (1 + 3 * width), '\0');
    // Goes in as the room available and comes out as the bytes inflated. Too many rows make
    // uncompress fail; too few show in the size check that follows.
    uLongf raw_size = raw.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size, reinterpret_cast<const Bytef*>(data.data()),
                         data.size()),
              Z_OK);
    ASSERT_EQ(raw_size, raw.size());
    for (int y = 0; y < height; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * (1 + 3 * width);
        // With filter 0 the row's bytes are the pixels themselves, which is what lets the loop
        // below compare them directly.
        EXPECT_EQ(raw[row], 0) << "filter of row " << y;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t pixel = picture[y * width + x];
            const auto at = [&](int channel) { return static_cast<unsigned char>(raw[row + 1 + 3 * x + channel]); };
            ASSERT_EQ(at(0), (pixel >> 16) & 0xFF);
            ASSERT_EQ(at(1), (pixel >> 8) & 0xFF);
            ASSERT_EQ(at(2), pixel & 0xFF);
        }
    }
}

// The same bytes on every processor, big-endian ones included: a file encoded from a fixed
// picture against one encoded on x86-64 (and checked there with Python's struct and zlib,
// whose deflate at level 6 gives these bytes).
TEST(PngWriter, AFixedPictureGivesTheBytesOfTheFileWrittenOnX86) {
    const int width = 7;
    const int height = 5;
    std::vector<std::uint32_t> picture(width * height);
    for (int index = 0; index < width * height; ++index) {
        picture[index] = 0xFF000000u | static_cast<std::uint32_t>(index * 2654435761u & 0xFFFFFF);
    }
    std::ifstream file(QUORVALE_FIXTURE_DIR "/picture-7x5.png", std::ios::binary);
    const std::string expected{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_EQ(expected.size(), 178u) << "the fixture is missing";
    // Depends on the compressor as well as on the writer: a different deflate or level may fail
    // here though the picture is right.
    EXPECT_EQ(encode_png(picture, width, height), expected);
}

// The icon's format keeps alpha: colour type 6, and red, green, blue, alpha per pixel.
TEST(PngWriter, TheIconFormatKeepsAlphaAsRgba) {
    const int width = 3;
    const int height = 2;
    // The alphas range from 0 to 0xFF, and 0x80FF0000 must come out as FF 00 00 80, its red not
    // scaled by alpha. 0xC0123456 has four different bytes, so swapped channels show.
    const std::vector<std::uint32_t> picture = {0x00000000u, 0x80FF0000u, 0xFF00FF00u,
                                                0x400000FFu, 0xC0123456u, 0xFFFFFFFFu};
    const std::string png = encode_png(picture, width, height, icon_png);
    ASSERT_GT(png.size(), 33u);
    ASSERT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(png.substr(24, 5), std::string("\x08\x06\x00\x00\x00", 5));
    // The signature's 8 bytes and IHDR's 25 put the next chunk at 33. Only this one IDAT is
    // inflated, so it has to hold the whole picture.
    const std::size_t idat = 33;
    ASSERT_EQ(png.substr(idat + 4, 4), "IDAT");
    const std::uint32_t length = u32_at(png, idat);
    std::string raw(static_cast<std::size_t>(height) * (1 + 4 * width), '\0');
    uLongf raw_size = raw.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size,
                         reinterpret_cast<const Bytef*>(png.data() + idat + 8), length),
              Z_OK);
    ASSERT_EQ(raw_size, raw.size());
    for (int y = 0; y < height; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * (1 + 4 * width);
        EXPECT_EQ(raw[row], 0) << "filter of row " << y;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t pixel = picture[y * width + x];
            const auto at = [&](int channel) { return static_cast<unsigned char>(raw[row + 1 + 4 * x + channel]); };
            EXPECT_EQ(at(0), (pixel >> 16) & 0xFF);
            EXPECT_EQ(at(1), (pixel >> 8) & 0xFF);
            EXPECT_EQ(at(2), pixel & 0xFF);
            EXPECT_EQ(at(3), pixel >> 24);
        }
    }
}

// Ten pixels are too few for 4 x 3. For -2 x -5 the product is 10 and matches the count, so the
// writer must look at the sign of each side and not at the area alone.
TEST(PngWriter, RefusesPicturesWithoutAreaOrPixels) {
    EXPECT_TRUE(encode_png({}, 0, 0).empty());
    EXPECT_TRUE(encode_png(std::vector<std::uint32_t>(10), 4, 3).empty());
    EXPECT_TRUE(encode_png(std::vector<std::uint32_t>(10), -2, -5).empty());
}

}  // namespace
}  // namespace quorvale
