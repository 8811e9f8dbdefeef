// The tests' PNG reader, which the reference pictures are read with: what the writer writes
// reads back as the picture, rows saved with any filter are undone, and a file it cannot
// read is refused with a reason, never read as some other picture.
#include "../support/png_reader.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/desktop/png_writer.hpp"

namespace quorvale {
namespace {

using test_support::decode_png;
using test_support::DecodedPng;

// Scrambles the index by multiplication, so the picture is the same in each run yet neighbouring
// pixels differ. The default mask forces alpha to 0xFF; a mask of 0 leaves alpha to bits 19 to 26
// of the word. Pixel 1 is 0xFF3779B1 with the default and 0xC63779B1 with 0. The saved fixture
// holds this pattern too, so changing the formula breaks the comparison with it.
std::vector<std::uint32_t> varied_picture(int width, int height, std::uint32_t alpha_mask = 0xFF000000u) {
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(width) * height);
    for (std::size_t index = 0; index < picture.size(); ++index) {
        const std::uint32_t word = static_cast<std::uint32_t>(index * 2654435761u);
        picture[index] = (word & 0xFFFFFF) | ((word << 5 | alpha_mask) & 0xFF000000u);
    }
    return picture;
}

// Most significant byte first, as PNG stores its numbers, whatever the processor's own order: 37
// becomes 00 00 00 25.
void append_u32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

// The length counts the data alone, while the CRC covers the kind and the data. An empty IEND
// therefore takes 12 bytes: 4 of length, 4 of kind and 4 of CRC.
std::string chunk(const std::string& kind, const std::string& data) {
    std::string out;
    append_u32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = kind + data;
    out += body;
    append_u32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
    return out;
}

// The 13 data bytes of IHDR. The values are not checked, so that the refusal test can ask for 16
// bits or a width of 0 and still get a chunk with a correct CRC.
std::string header(int width, int height, int depth, int colour_type, int interlace) {
    std::string data;
    append_u32(data, static_cast<std::uint32_t>(width));
    append_u32(data, static_cast<std::uint32_t>(height));
    data += {static_cast<char>(depth), static_cast<char>(colour_type), 0, 0, static_cast<char>(interlace)};
    return data;
}

// An 8-bit RGBA file whose row y is saved with filter filters[y % filters.size()], as an
// image editor may save it.
std::string filtered_png(const std::vector<std::uint32_t>& picture, int width, int height,
                         const std::vector<int>& filters) {
    const std::size_t row_data = 4 * static_cast<std::size_t>(width);
    // The row above the first counts as zeros in PNG, so row 0 needs no special case.
    std::vector<unsigned char> previous(row_data, 0);
    std::string raw;
    for (int y = 0; y < height; ++y) {
        std::vector<unsigned char> row(row_data);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t pixel = picture[static_cast<std::size_t>(y) * width + x];
            row[4 * x] = static_cast<unsigned char>(pixel >> 16);
            row[4 * x + 1] = static_cast<unsigned char>(pixel >> 8);
            row[4 * x + 2] = static_cast<unsigned char>(pixel);
            row[4 * x + 3] = static_cast<unsigned char>(pixel >> 24);
        }
        const int filter = filters[static_cast<std::size_t>(y) % filters.size()];
        // The filter's number stands before its row, which makes each saved row 1 + 4 * width
        // bytes long.
        raw.push_back(static_cast<char>(filter));
        for (std::size_t index = 0; index < row_data; ++index) {
            // The neighbour is four bytes back, the same channel of the pixel to the left, and 0
            // for the first pixel. All three neighbours are unfiltered bytes, as the reader will
            // have them when it undoes the row.
            const int left = index >= 4 ? row[index - 4] : 0;
            const int up = previous[index];
            const int up_left = index >= 4 ? previous[index - 4] : 0;
            const int estimate = left + up - up_left;
            // Paeth takes the neighbour nearest to left + up - up_left; ties go to left, then to
            // up. With left 10, up 20 and up_left 12 the estimate is 18, the distances are 8, 2
            // and 6, and up is chosen.
            const int paeth = std::abs(estimate - left) <= std::abs(estimate - up) &&
                                      std::abs(estimate - left) <= std::abs(estimate - up_left)
                                  ? left
                              : std::abs(estimate - up) <= std::abs(estimate - up_left) ? up
                                                                                        : up_left;
            // The average is taken in int, so the sum keeps its ninth bit: 200 and 100 give 150.
            const int prediction = filter == 1   ? left
                                   : filter == 2 ? up
                                   : filter == 3 ? (left + up) / 2
                                   : filter == 4 ? paeth
                                                 : 0;
            // The difference wraps at 256: a byte of 3 predicted as 5 is saved as 0xFE, and adding
            // 5 back in a byte gives 3 again.
            raw.push_back(static_cast<char>(row[index] - prediction));
        }
        previous = row;
    }
    // compressBound gives room for the worst case; compress then sets size to the length really
    // used, and the resize cuts off the rest.
    uLongf size = compressBound(raw.size());
    std::string compressed(size, '\0');
    compress(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
             raw.size());
    compressed.resize(size);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header(width, height, 8, 6, 0)) +
           chunk("IDAT", compressed) + chunk("IEND", "");
}

TEST(PngReader, ReadsWhatTheWriterWritesAsThePicture) {
    const int width = 37;
    const int height = 5;
    const std::vector<std::uint32_t> opaque = varied_picture(width, height);
    // The default format saves no alpha and the reader fills in 0xFF, so only an opaque picture
    // can come back equal. The translucent one below needs icon_png.
    const DecodedPng rgb = decode_png(encode_png(opaque, width, height));
    ASSERT_EQ(rgb.error, "");
    EXPECT_EQ(rgb.width, width);
    EXPECT_EQ(rgb.height, height);
    EXPECT_EQ(rgb.argb, opaque);

    const std::vector<std::uint32_t> translucent = varied_picture(width, height, 0);
    const DecodedPng rgba = decode_png(encode_png(translucent, width, height, icon_png));
    ASSERT_EQ(rgba.error, "");
    EXPECT_EQ(rgba.argb, translucent);

    // And the file written on x86-64, on every processor.
    std::ifstream file(QUORVALE_FIXTURE_DIR "/picture-7x5.png", std::ios::binary);
    const std::string fixture{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // A file that could not be opened reads as an empty string, so its absence shows here and not
    // as a decoding error.
    ASSERT_EQ(fixture.size(), 178u) << "the fixture is missing";
    const DecodedPng fixed = decode_png(fixture);
    ASSERT_EQ(fixed.error, "");
    EXPECT_EQ(fixed.width, 7);
    EXPECT_EQ(fixed.height, 5);
    EXPECT_EQ(fixed.argb, varied_picture(7, 5, 0xFF000000u));
}

TEST(PngReader, UndoesEveryRowFilter) {
    const int width = 9;
    const int height = 10;
    const std::vector<std::uint32_t> picture = varied_picture(width, height, 0);
    // Ten rows run through the five filters twice. Row 0 has filter 0, so the filters that look
    // upward work on real bytes above them and not only on zeros.
    const DecodedPng decoded = decode_png(filtered_png(picture, width, height, {0, 1, 2, 3, 4}));
    ASSERT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.argb, picture);
}

TEST(PngReader, RefusesWhatItCannotRead) {
    const std::vector<std::uint32_t> picture = varied_picture(4, 3);
    const std::string good = encode_png(picture, 4, 3);
    const std::string signature = good.substr(0, 8);
    const std::string end = chunk("IEND", "");
    std::string wrong_crc = good;
    // The signature takes bytes 0 to 7, the length 8 to 11, the kind 12 to 15 and the width 16 to
    // 19. The height turns from 3 into 0x01000003 while the CRC stays, and the reader must
    // complain of the CRC.
    wrong_crc[20] ^= 1;  // a byte of IHDR's height
    // Three rows of 13 bytes: a filter byte of 0 and four black RGB pixels.
    const std::string rows(3 * 13, '\0');
    // Makes a proper zlib stream, so that a case using it is refused for the rows inside and not
    // for the compression.
    const auto deflated = [](const std::string& raw) {
        uLongf size = compressBound(raw.size());
        std::string out(size, '\0');
        compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
        out.resize(size);
        return out;
    };
    std::string unknown_filter = rows;
    // Index 13 is the filter byte of row 1. Filters run from 0 to 4, so 5 is the first unknown
    // one.
    unknown_filter[13] = 5;
    struct Case {
        const char* what;
        std::string file;
        const char* error;
    };
    // Chunks built by hand carry correct CRCs, so the stated fault is the one found. The files
    // with a bad header have no IDAT either, yet the reason must name the header. Cutting 5 bytes
    // leaves 7 of IEND's 12, and dropping IEND whole gives the same message.
    for (const Case& refused : {
             Case{"empty", "", "not a PNG file"},
             Case{"a GIF", "GIF89a\x01\x00\x01\x00", "not a PNG file"},
             Case{"cut short", good.substr(0, good.size() - 5), "the file ends inside a chunk"},
             Case{"no end", good.substr(0, good.size() - end.size()), "the file ends inside a chunk"},
             Case{"a wrong CRC", wrong_crc, "the IHDR chunk's CRC is wrong"},
             Case{"no header first", signature + chunk("IDAT", deflated(rows)) + end, "the first chunk is not IHDR"},
             Case{"16 bits", signature + chunk("IHDR", header(4, 3, 16, 2, 0)) + end, "only 8-bit RGB and RGBA"},
             Case{"a palette", signature + chunk("IHDR", header(4, 3, 8, 3, 0)) + end, "only 8-bit RGB and RGBA"},
             Case{"interlaced", signature + chunk("IHDR", header(4, 3, 8, 2, 1)) + end, "without interlacing"},
             Case{"no area", signature + chunk("IHDR", header(0, 3, 8, 2, 0)) + end, "size is 0 x 3"},
             Case{"no image data", signature + chunk("IHDR", header(4, 3, 8, 2, 0)) + end, "there is no image data"},
             Case{"too few rows",
                  signature + chunk("IHDR", header(4, 3, 8, 2, 0)) + chunk("IDAT", deflated(rows.substr(13))) + end,
                  "does not inflate to the picture's rows"},
             Case{"not deflate", signature + chunk("IHDR", header(4, 3, 8, 2, 0)) + chunk("IDAT", rows) + end,
                  "does not inflate"},
             Case{"an unknown filter",
                  signature + chunk("IHDR", header(4, 3, 8, 2, 0)) + chunk("IDAT", deflated(unknown_filter)) + end,
                  "row 1 has the unknown filter 5"},
         }) {
        SCOPED_TRACE(refused.what);
        const DecodedPng decoded = decode_png(refused.file);
        EXPECT_NE(decoded.error.find(refused.error), std::string::npos) << decoded.error;
        // A refused file leaves no size and no pixels, so a caller that overlooks the error cannot
        // take a half-read picture for a real one.
        EXPECT_EQ(decoded.width, 0);
        EXPECT_TRUE(decoded.argb.empty());
    }
}

}  // namespace
}  // namespace quorvale
