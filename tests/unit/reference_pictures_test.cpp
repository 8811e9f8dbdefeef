// Reference pictures: a text screen and an orbit, as the renderer draws them and as the
// compositor scales them at a whole multiple of 1, of 2 and at a sharp scale, each held
// pixel for pixel to a reference picture. A change to the glyphs, the nine-dot cells, the
// palette, the blending of sharp scaling or the black bars fails here, not only in a
// screenshot.
//
// The references are PNG files in tests/fixtures/reference-pictures, taken from pictures
// looked at by eye. A picture that differs from its reference is left, with an image of the
// difference, in the folder the failure names (the build tree's
// tests/reference-pictures-failed, or QUORVALE_FAILED_PICTURES_DIR). After a deliberate
// change, `make update-reference-pictures` writes the new pictures as the references
// (QUORVALE_UPDATE_REFERENCE_PICTURES=1 when the test runs): look at them before committing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "../support/files.hpp"
#include "../support/machine_test.hpp"
#include "../support/png_reader.hpp"
#include "device/graphics_surface.hpp"
#include "device/screen_memory.hpp"
#include "device/text_console.hpp"
#include "host/common/screen_compositor.hpp"
#include "host/common/screen_renderer.hpp"
#include "host/desktop/png_writer.hpp"
#include "orbit/lorenz_stepper.hpp"
#include "orbit/orbit_display.hpp"

namespace quorvale {
namespace {

const std::string reference_folder = QUORVALE_FIXTURE_DIR "/reference-pictures";

std::string failed_pictures_folder() {
    const char* folder = std::getenv("QUORVALE_FAILED_PICTURES_DIR");
    return folder != nullptr && *folder != '\0' ? folder : QUORVALE_FAILED_PICTURES_DEFAULT_DIR;
}

bool updating_references() {
    const char* update = std::getenv("QUORVALE_UPDATE_REFERENCE_PICTURES");
    return update != nullptr && std::string(update) == "1";
}

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// False, with a message, when the file could not be written whole (or there is nothing to
// write: a picture the PNG writer refuses).
bool write_file(const std::string& path, const std::string& bytes, std::string& message) {
    if (bytes.empty()) {
        message += "; and " + path + " was not written: the picture cannot be encoded";
        return false;
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) {
        message += "; and " + path + " could not be written";
        return false;
    }
    return true;
}

// A picture's PNG file, lossless: RGB when every pixel is opaque, else RGBA. Compressed
// hardest, since the references are kept in the repository.
std::string encode_losslessly(const Picture& picture) {
    bool opaque = true;
    for (const std::uint32_t pixel : picture.argb) {
        opaque = opaque && pixel >> 24 == 0xFF;
    }
    return encode_png(picture.argb, picture.width, picture.height, PngFormat{!opaque, 9});
}

// Where the two pictures differ, bright red; where they agree, the reference darkened to
// grey, so that the red stands out on any picture and the place is still recognisable.
Picture difference_image(const Picture& reference, const Picture& actual) {
    Picture difference{reference.width, reference.height, std::vector<std::uint32_t>(reference.argb.size())};
    for (std::size_t index = 0; index < reference.argb.size(); ++index) {
        const std::uint32_t pixel = reference.argb[index];
        if (pixel != actual.argb[index]) {
            difference.argb[index] = 0xFFFF0000u;
            continue;
        }
        const std::uint32_t grey = (((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF)) / 12;
        difference.argb[index] = 0xFF000000u | grey * 0x010101u;
    }
    return difference;
}

std::string hex(std::uint32_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

struct Comparison {
    bool matches = false;
    std::string message;  // what differs, and where to look, when it does not match
};

// Holds `actual` to the reference picture `name` in `references`. When they differ, the
// picture itself (NAME.actual.png) and, for pictures of the same size, the difference
// (NAME.difference.png) are written to `failures`; what an earlier run left there for
// `name` goes first, so that the folder shows only what the last run found.
Comparison compare_with_reference(const std::string& name, const Picture& actual, const std::string& references,
                                  const std::string& failures) {
    const std::string reference_path = references + "/" + name + ".png";
    const std::string actual_path = failures + "/" + name + ".actual.png";
    const std::string difference_path = failures + "/" + name + ".difference.png";
    std::error_code error;
    std::filesystem::remove(actual_path, error);
    std::filesystem::remove(difference_path, error);
    Comparison comparison;
    const std::string bytes = read_file(reference_path);
    const test_support::DecodedPng reference =
        bytes.empty() ? test_support::DecodedPng{0, 0, {}, "missing or empty"} : test_support::decode_png(bytes);
    bool same_size = false;
    if (!reference.error.empty()) {
        comparison.message =
            name + ": the reference picture " + reference_path + " cannot be read (" + reference.error + ")";
    } else if (reference.width != actual.width || reference.height != actual.height) {
        comparison.message = name + ": the picture is " + std::to_string(actual.width) + " x " +
                             std::to_string(actual.height) + ", its reference " + reference_path + " is " +
                             std::to_string(reference.width) + " x " + std::to_string(reference.height);
    } else {
        same_size = true;
        std::size_t differing = 0;
        std::size_t first = 0;
        for (std::size_t index = actual.argb.size(); index-- > 0;) {
            if (actual.argb[index] != reference.argb[index]) {
                ++differing;
                first = index;
            }
        }
        if (differing == 0) {
            comparison.matches = true;
            return comparison;
        }
        const int width = actual.width;
        comparison.message = name + ": " + std::to_string(differing) + " of " + std::to_string(actual.argb.size()) +
                             " pixels differ from " + reference_path + ", the first at (" +
                             std::to_string(first % width) + ", " + std::to_string(first / width) +
                             "): " + hex(actual.argb[first]) + " where the reference has " + hex(reference.argb[first]);
    }

    std::filesystem::create_directories(failures, error);
    std::string written = actual_path;
    if (write_file(actual_path, encode_losslessly(actual), comparison.message) && same_size) {
        const Picture expected{reference.width, reference.height, reference.argb};
        if (write_file(difference_path, encode_losslessly(difference_image(expected, actual)), comparison.message)) {
            written += " and its difference (red where it differs) " + difference_path;
        }
    }
    comparison.message += ".\nThe picture drawn: " + written +
                          ".\nIf the change is deliberate, `make update-reference-pictures` takes the pictures "
                          "drawn as the references.";
    return comparison;
}

class ReferencePicturesTest : public test_support::MachineTest {
protected:
    // The picture the renderer draws (output_width 0), or the compositor's output at the
    // given size, against the reference picture `name`; or, when the references are being
    // updated, written as that reference.
    void check(const std::string& name, int output_width = 0, int output_height = 0) {
        SCOPED_TRACE(name);
        Picture picture;
        if (output_width == 0) {
            render_screen(screen_memory(), 0, picture);
        } else {
            ScreenCompositor compositor;
            compositor.compose(screen_memory(), 0, output_width, output_height);
            ASSERT_EQ(compositor.output_width(), output_width);
            ASSERT_EQ(compositor.output_height(), output_height);
            picture = Picture{output_width, output_height, compositor.output()};
        }
        if (updating_references()) {
            update(name, picture);
            return;
        }
        const Comparison comparison = compare_with_reference(name, picture, reference_folder, failed_pictures_folder());
        EXPECT_TRUE(comparison.matches) << comparison.message;
    }

private:
    static void update(const std::string& name, const Picture& picture) {
        const std::string path = reference_folder + "/" + name + ".png";
        const std::string png = encode_losslessly(picture);
        ASSERT_FALSE(png.empty()) << name;
        if (read_file(path) == png) {
            return;
        }
        std::string message;
        std::error_code error;
        std::filesystem::create_directories(reference_folder, error);
        ASSERT_TRUE(write_file(path, png, message)) << message;
        std::printf("updated the reference picture %s\n", path.c_str());
    }
};

// A text screen with what the renderer treats apart: the double-line frame, whose line
// drawing codes carry their eighth dot into the ninth; note glyphs; every foreground and
// background colour; a blinking character in its shown phase; the cursor.
void draw_text_screen() {
    set_colors(14, 1);
    clear_screen();
    locate(2, 10);
    std::string top = "\xC9";
    top.append(58, '\xCD');
    top += "\xBB";
    print_text(top);
    locate(3, 10);
    std::string middle = "\xBA  \x0D \x0E  Lorenz attractor: sigma 10, r 28, b 2.7";
    middle.resize(59, ' ');
    middle += "\xBA";
    print_text(middle);
    locate(4, 10);
    std::string bottom = "\xC8";
    bottom.append(58, '\xCD');
    bottom += "\xBC";
    print_text(bottom);
    for (int color = 0; color < 16; ++color) {
        set_colors(color, (15 - color) % 8);
        locate(static_cast<std::int16_t>(7 + color), 4);
        print_text("Colour " + std::to_string(color) + ": \xB0\xB1\xB2\xDB 0123456789 xX ~{|}");
    }
    set_colors(31, 4);
    locate(24, 4);
    print_text("*");
    set_colors(7, 0);
    locate(25, 1);
    print_text("Sigma? 10");
    screen_memory().cursor_visible.store(true);
}

// Three passes of the silent orbit on the XZ plane, in three bright colours.
void draw_orbit() {
    set_screen_mode(12);
    LorenzState state = lorenz_start_state();
    const LorenzParameters parameters{Real(10), Real(28), Real(8) / Real(3)};
    for (const std::int16_t color : {9, 12, 14}) {
        draw_pass(state, parameters, OrbitPlane::xz, SoundSetting::off, color);
    }
}

TEST_F(ReferencePicturesTest, ATextScreenIsDrawnAndScaledAsItWasSeen) {
    draw_text_screen();
    check("text-picture");
    check("text-1x", 720, 540);
    check("text-2x", 1440, 1080);
    check("text-sharp", 1366, 768);
}

TEST_F(ReferencePicturesTest, AnOrbitIsDrawnAndScaledAsItWasSeen) {
    draw_orbit();
    check("orbit-picture");
    check("orbit-1x", 640, 480);
    check("orbit-2x", 1280, 960);
    check("orbit-sharp", 1366, 768);
}

// A picture that is not its reference fails with where it differs, and leaves the picture
// and, where the sizes agree, the difference image to look at; a missing reference fails
// the same way.
TEST_F(ReferencePicturesTest, AFailureLeavesThePictureAndItsDifferenceToLookAt) {
    draw_orbit();
    Picture drawn;
    render_screen(screen_memory(), 0, drawn);
    Picture altered = drawn;
    const std::vector<std::size_t> altered_pixels = {0, 640 * 240 + 320, 640 * 480 - 1};
    for (const std::size_t index : altered_pixels) {
        altered.argb[index] ^= 0x00FFFFFFu;
    }
    Picture cropped{640, 479, std::vector<std::uint32_t>(drawn.argb.begin(), drawn.argb.end() - 640)};

    struct Case {
        const char* what;
        const char* reference;
        const Picture& picture;
        const char* message;
        bool difference_written;
    };
    for (const Case& failure : {
             Case{"three pixels altered", "orbit-picture", altered,
                  "3 of 307200 pixels differ from " QUORVALE_FIXTURE_DIR
                  "/reference-pictures/orbit-picture.png, the first at (0, 0): 0xffffffff where the reference has "
                  "0xff000000",
                  true},
             Case{"a row short", "orbit-picture", cropped, "the picture is 640 x 479, its reference", false},
             Case{"no reference", "no-such-picture", drawn, "no-such-picture.png cannot be read (missing or empty)",
                  false},
         }) {
        SCOPED_TRACE(failure.what);
        test_support::TemporaryFolder failures("reference-pictures");
        ASSERT_TRUE(failures.made());
        const Comparison comparison =
            compare_with_reference(failure.reference, failure.picture, reference_folder, failures.path());
        EXPECT_FALSE(comparison.matches);
        EXPECT_NE(comparison.message.find(failure.message), std::string::npos) << comparison.message;
        EXPECT_NE(comparison.message.find("make update-reference-pictures"), std::string::npos);

        const std::string actual_path = failures.path() + "/" + failure.reference + ".actual.png";
        EXPECT_NE(comparison.message.find(actual_path), std::string::npos) << comparison.message;
        const test_support::DecodedPng actual = test_support::decode_png(read_file(actual_path));
        ASSERT_EQ(actual.error, "");
        EXPECT_EQ(actual.width, failure.picture.width);
        EXPECT_EQ(actual.height, failure.picture.height);
        EXPECT_TRUE(actual.argb == failure.picture.argb);

        const std::string difference_path = failures.path() + "/" + failure.reference + ".difference.png";
        EXPECT_EQ(std::filesystem::exists(difference_path), failure.difference_written);
        if (!failure.difference_written) {
            continue;
        }
        EXPECT_NE(comparison.message.find(difference_path), std::string::npos) << comparison.message;
        const test_support::DecodedPng difference = test_support::decode_png(read_file(difference_path));
        ASSERT_EQ(difference.error, "");
        ASSERT_EQ(difference.argb.size(), drawn.argb.size());
        std::vector<std::size_t> red;
        for (std::size_t index = 0; index < difference.argb.size(); ++index) {
            if (difference.argb[index] == 0xFFFF0000u) {
                red.push_back(index);
            }
        }
        EXPECT_EQ(red, altered_pixels);
        // Elsewhere the reference shows through, darkened: the orbit's light red a dark grey.
        const std::size_t orbit_pixel = std::find_if(drawn.argb.begin(), drawn.argb.end(),
                                                     [](std::uint32_t pixel) { return pixel != 0xFF000000u; }) -
                                        drawn.argb.begin();
        ASSERT_LT(orbit_pixel, drawn.argb.size());
        const std::uint32_t grey = difference.argb[orbit_pixel];
        EXPECT_NE(grey, 0xFF000000u);
        EXPECT_EQ(grey & 0xFF, (grey >> 8) & 0xFF);
        EXPECT_EQ(grey & 0xFF, (grey >> 16) & 0xFF);

        // Once the picture is its reference again, the folder no longer shows the failure.
        EXPECT_TRUE(compare_with_reference(failure.reference, drawn, reference_folder, failures.path()).matches);
        EXPECT_FALSE(std::filesystem::exists(actual_path));
        EXPECT_FALSE(std::filesystem::exists(difference_path));
    }
}

}  // namespace
}  // namespace quorvale
