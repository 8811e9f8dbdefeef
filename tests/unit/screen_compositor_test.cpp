/*
 * Checks how the compositor scales the rendered screen into an output of a given size and how it
 * keeps that output up to date. The axis tests examine the mapping from picture pixels to output
 * pixels alone. The others write to the shared screen memory, call compose and compare the result
 * with the renderer, with a compositor that starts from nothing, or with one using the other byte
 * order. A compositor remembers what it last composed, so the order of compose calls within a test
 * matters.
 */
#include "host/common/screen_compositor.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "../support/machine_test.hpp"
#include "device/screen_memory.hpp"
#include "host/common/screen_renderer.hpp"

namespace quorvale {
namespace {

class ScreenCompositorTest : public ::testing::Test {
protected:
    // Keeps a machine bound for the whole test, as screen_memory() is used throughout.
    test_support::BoundMachine bound_;

    // What a compositor that has seen nothing before composes now: the whole output.
    static std::vector<std::uint32_t> composed_afresh(int width, int height, std::uint64_t elapsed_ms) {
        ScreenCompositor fresh;
        fresh.compose(screen_memory(), elapsed_ms, width, height);
        return fresh.output();
    }

    // The fixed seed makes the random steps the same on every run, so a failing step number can be
    // reproduced.
    std::mt19937 random_{12345};
};

TEST(AxisMap, WholeMultiplesShowEachPicturePixelUnblended) {
    const AxisMap map = map_axis(640, 1920);
    ASSERT_EQ(map.first.size(), 1920u);
    for (int x = 0; x < 1920; ++x) {
        EXPECT_EQ(map.first[x], x / 3);
        EXPECT_EQ(map.second_weight[x], 0) << x;
    }
    // The reach is half open: at three output pixels per picture pixel, pixel 5 covers 15, 16 and
    // 17, and the end is 18.
    EXPECT_EQ(map.reach_begin[5], 15);
    EXPECT_EQ(map.reach_end[5], 18);
}

TEST(AxisMap, SharpScalingBlendsOnlyWherePicturePixelsMeet) {
    for (const auto& [source, destination] : {std::pair{720, 1280}, {400, 960}, {640, 1024}, {400, 768}, {720, 500}}) {
        SCOPED_TRACE(testing::Message() << source << " -> " << destination);
        const AxisMap map = map_axis(source, destination);
        int blended = 0;
        for (int x = 0; x < destination; ++x) {
            // An output pixel mixes at most two neighbouring picture pixels; first and second may
            // also be the same pixel.
            EXPECT_LE(map.second[x] - map.first[x], 1);
            EXPECT_GE(map.first[x], 0);
            EXPECT_LT(map.second[x], source);
            if (x > 0) {
                EXPECT_GE(map.first[x], map.first[x - 1]);
            }
            // Adds 1 for each output pixel whose second weight is not zero.
            blended += map.second_weight[x] != 0;
        }
        // The pair 720 to 500 shrinks the picture, so the limits on blending and coverage are
        // asked only of the enlarging pairs.
        if (destination > source) {
            // At most one blended output pixel per meeting of two picture pixels.
            EXPECT_LE(blended, source);
            // Every picture pixel is shown by some output pixel.
            for (int pixel = 0; pixel < source; ++pixel) {
                EXPECT_LT(map.reach_begin[pixel], map.reach_end[pixel]) << pixel;
            }
        }
    }
}

TEST_F(ScreenCompositorTest, ThePictureIsTheRenderersAndTheOutputItsSharpScaling) {
    for (int index = 0; index < text_columns * text_rows; index += 7) {
        // The product passes 16 bits near the end of the screen (1995 * 37 = 73815), so it is
        // masked; the varied words give many characters and attributes.
        screen_memory().cells[index].store(static_cast<std::uint16_t>((index * 37) & 0xFFFF),
                                           std::memory_order_relaxed);
    }
    ScreenCompositor compositor;
    ASSERT_TRUE(compositor.compose(screen_memory(), 0, 1366, 768));
    Picture rendered;
    render_screen(screen_memory(), 0, rendered);
    EXPECT_EQ(compositor.picture().argb, rendered.argb);
    // The picture is fitted at 4:3: a height of 768 gives a width of 1024, and the 342 columns
    // left over make a bar of 171 on each side.
    EXPECT_EQ(compositor.picture_area(), (DisplayRectangle{171, 0, 1024, 768}));
    std::vector<std::uint32_t> scaled;
    scale_picture(rendered, 1024, 768, scaled);
    for (int y = 0; y < 768; ++y) {
        for (int x = 0; x < 1366; ++x) {
            // The scaled picture has rows of 1024 pixels and no bars, so output column 171 reads
            // its column 0. Columns outside the picture must be opaque black.
            const std::uint32_t expected = x >= 171 && x < 171 + 1024 ? scaled[y * 1024 + (x - 171)] : 0xFF000000u;
            ASSERT_EQ(compositor.output()[y * 1366 + x], expected) << x << ", " << y;
        }
    }
}

// The heart of it: after any sequence of changes, the output brought up to date piece by
// piece is the output composed afresh, and every pixel that changed lies in a rectangle
// the compositor reported.
TEST_F(ScreenCompositorTest, UpdatingOnlyWhatChangedGivesTheWholeComposedOutput) {
    struct Size {
        int width, height;
    };
    // An exact 4:3 output, one with bars at the sides, and one smaller than the picture, which
    // exercises shrinking.
    for (const Size size : {Size{1280, 960}, Size{1366, 768}, Size{500, 300}}) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        // The sizes share one screen memory, so the mode, palette and cells left by the previous
        // size are cleared first.
        screen_memory().reset();
        ScreenCompositor compositor;
        std::uniform_int_distribution<int> cell(0, text_columns * text_rows - 1);
        std::uniform_int_distribution<int> pixel(0, graphics_width * graphics_height - 1);
        std::uniform_int_distribution<int> word(0, 0xFFFF);
        std::uint64_t elapsed_ms = 0;
        // This first call composes everything, so each step below tests an update of an existing
        // output.
        compositor.compose(screen_memory(), elapsed_ms, size.width, size.height);
        for (int step = 0; step < 24; ++step) {
            // A copy, because the next compose changes the output in place.
            const std::vector<std::uint32_t> before = compositor.output();
            switch (step % 8) {
                case 0:
                case 1:
                case 2:  // a few cells
                    // Between 1 and 19 cells change, as this case is reached with steps 0 to 2, 8
                    // to 10 and 16 to 18. A cell may be drawn twice.
                    for (int count = 0; count < 1 + step; ++count) {
                        screen_memory().cells[cell(random_)].store(static_cast<std::uint16_t>(word(random_)));
                    }
                    break;
                case 3:  // the cursor moves, shows, blinks
                    screen_memory().cursor_visible.store(true);
                    // Rows and columns count from 1: step 11 puts the cursor at row 12, column 78.
                    screen_memory().cursor_row.store(static_cast<std::uint8_t>(1 + step % text_rows));
                    screen_memory().cursor_column.store(static_cast<std::uint8_t>(1 + (7 * step) % text_columns));
                    elapsed_ms += 120;
                    break;
                case 4:  // graphics mode and some pixels
                    screen_memory().bios_mode.store(bios_mode_graphics);
                    for (int count = 0; count < 50; ++count) {
                        screen_memory().pixels[pixel(random_)].store(static_cast<std::uint8_t>(word(random_) & 15));
                    }
                    break;
                case 5:  // the palette
                    screen_memory().palette[word(random_) & 15].store(static_cast<std::uint8_t>(word(random_) & 0x3F));
                    break;
                case 6:  // nothing at all
                    break;
                case 7:  // back to text
                    screen_memory().bios_mode.store(bios_mode_text);
                    elapsed_ms += 230;  // blinking characters change phase
                    break;
            }
            const bool changed = compositor.compose(screen_memory(), elapsed_ms, size.width, size.height);
            // The compositor under test carries its state through all the steps, so a change it
            // missed earlier would still show here as a difference from the fresh one.
            ASSERT_EQ(compositor.output(), composed_afresh(size.width, size.height, elapsed_ms)) << "step " << step;
            // A result of false promises that no output pixel differs, so the caller may skip
            // showing it.
            if (!changed) {
                EXPECT_EQ(compositor.output(), before) << "step " << step;
                continue;
            }
            for (int y = 0; y < size.height; ++y) {
                for (int x = 0; x < size.width; ++x) {
                    const std::size_t index = static_cast<std::size_t>(y) * size.width + x;
                    if (compositor.output()[index] == before[index]) {
                        continue;
                    }
                    bool reported = false;
                    // Only one direction is required: a changed pixel must lie in a reported
                    // rectangle, but a rectangle may also cover pixels that stayed the same.
                    for (const DisplayRectangle& part : compositor.changed()) {
                        reported = reported ||
                                   (x >= part.x && x < part.x + part.width && y >= part.y && y < part.y + part.height);
                    }
                    ASSERT_TRUE(reported) << "step " << step << ": pixel " << x << ", " << y;
                }
            }
        }
    }
}

TEST_F(ScreenCompositorTest, AScreenThatStandsStillIsNotComposedAgain) {
    ScreenCompositor compositor;
    EXPECT_TRUE(compositor.compose(screen_memory(), 0, 800, 600));
    // Time has moved on by 16 ms but nothing visible has, so there is nothing to compose.
    EXPECT_FALSE(compositor.compose(screen_memory(), 16, 800, 600));
    screen_memory().store_cell(3, 4, 'A', 0x0E);
    EXPECT_TRUE(compositor.compose(screen_memory(), 33, 800, 600));
    ASSERT_EQ(compositor.changed().size(), 1u);
    // One cell of 800 / 80 by 600 / 25 output pixels, and a pixel around it at most.
    EXPECT_LE(compositor.changed()[0].width, 12);
    EXPECT_LE(compositor.changed()[0].height, 26);
    EXPECT_FALSE(compositor.compose(screen_memory(), 50, 800, 600));
    // A new size or lost contents: everything again.
    EXPECT_TRUE(compositor.compose(screen_memory(), 66, 640, 480));
    // After a change of size the first rectangle has to cover the whole output, since nothing of
    // the old one can be kept.
    EXPECT_EQ(compositor.changed()[0], (DisplayRectangle{0, 0, 640, 480}));
    // The screen and size are unchanged here, so without this call the next compose would return
    // false.
    compositor.invalidate();
    EXPECT_TRUE(compositor.compose(screen_memory(), 83, 640, 480));
    // An output without area shows nothing.
    EXPECT_FALSE(compositor.compose(screen_memory(), 100, 0, 0));
    EXPECT_TRUE(compositor.output().empty());
}

TEST_F(ScreenCompositorTest, TheCanvasByteOrderHoldsTheSamePixelsWithRedAndBlueSwapped) {
    for (int index = 0; index < text_columns * text_rows; index += 3) {
        screen_memory().cells[index].store(static_cast<std::uint16_t>((index * 101) & 0xFFFF),
                                           std::memory_order_relaxed);
    }
    const auto swapped = [](std::uint32_t argb) {
        // Alpha and green stay in place while red and blue trade places: 0xFF112233 becomes
        // 0xFF332211, which a little-endian machine stores as the bytes 11 22 33 FF, red first.
        return (argb & 0xFF00FF00u) | ((argb & 0xFFu) << 16) | ((argb >> 16) & 0xFFu);
    };
    // Text has to come first, as the mode is switched to graphics and not set back.
    for (const bool graphics : {false, true}) {
        SCOPED_TRACE(graphics ? "graphics" : "text");
        if (graphics) {
            screen_memory().bios_mode.store(bios_mode_graphics, std::memory_order_relaxed);
            // A stride of 7 shares no factor with 16, so the pixels written take on all sixteen
            // colours.
            for (std::size_t index = 0; index < screen_memory().pixels.size(); index += 7) {
                screen_memory().pixels[index].store(static_cast<std::uint8_t>(index % 16), std::memory_order_relaxed);
            }
        }
        // Both compositors are new in each mode, so both compose the whole output and every pixel
        // can be compared.
        ScreenCompositor words;
        ScreenCompositor bytes(ScreenCompositor::PixelOrder::rgba_bytes);
        ASSERT_TRUE(words.compose(screen_memory(), 0, 1000, 700));
        ASSERT_TRUE(bytes.compose(screen_memory(), 0, 1000, 700));
        ASSERT_EQ(words.output().size(), bytes.output().size());
        for (std::size_t index = 0; index < words.output().size(); ++index) {
            ASSERT_EQ(bytes.output()[index], swapped(words.output()[index])) << index;
        }
    }
}

}  // namespace
}  // namespace quorvale
