// Reference pictures: a text screen and an orbit, as the renderer draws them and as the
// compositor scales them at a whole multiple of 1, of 2 and at a sharp scale, each held to
// a digest of its pixels. A change to the glyphs, the nine-dot cells, the palette, the
// blending of sharp scaling or the black bars fails here, not only in a screenshot.
//
// The digests were taken from pictures looked at by eye. To look again, set
// QUORVALE_REFERENCE_PICTURES_DIR to a folder: each picture is written there as a PPM file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../support/machine_test.hpp"
#include "device/graphics_surface.hpp"
#include "device/screen_memory.hpp"
#include "device/text_console.hpp"
#include "host/common/screen_compositor.hpp"
#include "host/common/screen_renderer.hpp"
#include "orbit/lorenz_stepper.hpp"
#include "orbit/orbit_display.hpp"

namespace quorvale {
namespace {

// FNV-1a over the size and every pixel's four bytes, lowest first.
std::uint64_t picture_digest(const std::vector<std::uint32_t>& argb, int width, int height) {
    std::uint64_t digest = 14695981039346656037ull;
    const auto mix = [&digest](std::uint32_t word) {
        for (int shift = 0; shift < 32; shift += 8) {
            digest ^= (word >> shift) & 0xFF;
            digest *= 1099511628211ull;
        }
    };
    mix(static_cast<std::uint32_t>(width));
    mix(static_cast<std::uint32_t>(height));
    for (const std::uint32_t pixel : argb) {
        mix(pixel);
    }
    return digest;
}

void write_for_inspection(const std::string& name, const std::vector<std::uint32_t>& argb, int width, int height) {
    const char* folder = std::getenv("QUORVALE_REFERENCE_PICTURES_DIR");
    if (folder == nullptr || *folder == '\0') {
        return;
    }
    const std::string path = std::string(folder) + "/" + name + ".ppm";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fprintf(file, "P6\n%d %d\n255\n", width, height);
    for (const std::uint32_t pixel : argb) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16), static_cast<unsigned char>(pixel >> 8),
                                      static_cast<unsigned char>(pixel)};
        std::fwrite(rgb, 1, 3, file);
    }
    std::fclose(file);
}

struct Reference {
    const char* name;
    int output_width;  // 0: the renderer's own picture, unscaled
    int output_height;
    std::uint64_t digest;
};

class ReferencePicturesTest : public test_support::MachineTest {
protected:
    void check(const Reference& reference) {
        SCOPED_TRACE(reference.name);
        if (reference.output_width == 0) {
            Picture picture;
            render_screen(screen_memory(), 0, picture);
            write_for_inspection(reference.name, picture.argb, picture.width, picture.height);
            EXPECT_EQ(picture_digest(picture.argb, picture.width, picture.height), reference.digest)
                << std::hex << "0x" << picture_digest(picture.argb, picture.width, picture.height);
            return;
        }
        ScreenCompositor compositor;
        compositor.compose(screen_memory(), 0, reference.output_width, reference.output_height);
        ASSERT_EQ(compositor.output_width(), reference.output_width);
        ASSERT_EQ(compositor.output_height(), reference.output_height);
        write_for_inspection(reference.name, compositor.output(), reference.output_width, reference.output_height);
        const std::uint64_t digest =
            picture_digest(compositor.output(), reference.output_width, reference.output_height);
        EXPECT_EQ(digest, reference.digest) << std::hex << "0x" << digest;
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
    for (const Reference& reference : {
             Reference{"text-picture", 0, 0, 0x808d93661c6fff83},
             Reference{"text-1x", 720, 540, 0x9c7618c2b23e5769},
             Reference{"text-2x", 1440, 1080, 0xa11f55323d6466de},
             Reference{"text-sharp", 1366, 768, 0x0f937828b887f234},
         }) {
        check(reference);
    }
}

TEST_F(ReferencePicturesTest, AnOrbitIsDrawnAndScaledAsItWasSeen) {
    draw_orbit();
    for (const Reference& reference : {
             Reference{"orbit-picture", 0, 0, 0x08ff0abd2102f955},
             Reference{"orbit-1x", 640, 480, 0x08ff0abd2102f955},
             Reference{"orbit-2x", 1280, 960, 0x9637b057ba5e1013},
             Reference{"orbit-sharp", 1366, 768, 0xe7d9e6e09194ee7a},
         }) {
        check(reference);
    }
}

}  // namespace
}  // namespace quorvale
