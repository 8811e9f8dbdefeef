/*
 * Checks the integer arithmetic that places the picture in a window and chooses its scale. The
 * functions take plain sizes and return plain values, so tables of sizes cover them without
 * opening a window. The cases cluster around rounding, limits, and empty or negative sizes, where
 * a changed division or comparison shows first.
 */
#include "host/common/display_layout.hpp"

#include <gtest/gtest.h>

namespace quorvale {
namespace {

struct LayoutCase {
    int output_width;
    int output_height;
    DisplayRectangle expected;
};

// The side that limits the size is kept whole and the other is rounded down, as is the margin. For
// 2560 x 1600 the width is 1600 * 4 / 3 = 2133 and x is 427 / 2 = 213. At 1 x 1 the height would
// round to 0, so the result is empty.
TEST(PictureRectangle, IsTheLargest4By3RectangleThatFitsCentred) {
    const LayoutCase cases[] = {
        {640, 480, {0, 0, 640, 480}},
        {641, 481, {0, 0, 641, 480}},
        {1279, 959, {0, 0, 1278, 959}},
        {1280, 960, {0, 0, 1280, 960}},
        {1280, 1024, {0, 32, 1280, 960}},    // twice 640 x 480 is also the largest
        {1366, 768, {171, 0, 1024, 768}},    // a laptop's screen: not 640 x 480
        {1920, 1080, {240, 0, 1440, 1080}},  // full HD fullscreen: pillarboxed only
        {2560, 1600, {213, 0, 2133, 1600}},
        {3840, 2160, {480, 0, 2880, 2160}},
        {1000, 600, {100, 0, 800, 600}},
        {639, 480, {0, 0, 639, 479}},
        {320, 240, {0, 0, 320, 240}},
        {400, 200, {67, 0, 266, 200}},
        {200, 400, {0, 125, 200, 150}},
        {1, 1, {}},  // too small for a 4:3 rectangle of whole pixels
        {4, 3, {0, 0, 4, 3}},
        {0, 480, {}},
        {640, 0, {}},
        {-5, 100, {}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.output_width << " x " << c.output_height);
        const DisplayRectangle got = picture_rectangle(c.output_width, c.output_height);
        EXPECT_EQ(got, c.expected) << got.x << "," << got.y << " " << got.width << " x " << got.height;
        if (!got.empty()) {
            EXPECT_LE(got.x + got.width, c.output_width);
            // Dropping a fraction of a pixel leaves a small difference in the cross products: 1278
            // x 959 gives 3834 against 3836.
            EXPECT_LE(got.y + got.height, c.output_height);
            // 4:3 within the rounding of one pixel.
            EXPECT_LE(std::abs(got.width * 3 - got.height * 4), 4);
        }
    }
}

TEST(BoundingRectangle, HoldsEveryPartAndNoMore) {
    const DisplayRectangle one[] = {{3, 4, 5, 6}};
    EXPECT_EQ(bounding_rectangle(one), (DisplayRectangle{3, 4, 5, 6}));
    // Apart, overlapping and touching, in any order: the box from the leftmost and topmost
    // edge to the rightmost and lowest.
    const DisplayRectangle several[] = {{100, 20, 10, 10}, {0, 50, 30, 5}, {25, 0, 10, 80}, {105, 25, 40, 1}};
    EXPECT_EQ(bounding_rectangle(several), (DisplayRectangle{0, 0, 145, 80}));
}

// Each axis is rounded up on its own: 1280 / 720 gives 2 and 960 / 400 gives 3. The texture limit
// then caps the factor, rounding down, so 2048 / 720 allows 2 where 4 was wanted. The factor stays
// at least 1, even when the source is already wider than the limit.
TEST(SharpPrescale, EnlargesByTheSmallestWholeFactorsReachingTheDestination) {
    struct Case {
        int source_width, source_height, destination_width, destination_height, max_texture;
        PrescaleFactors expected;
    };
    const Case cases[] = {
        {720, 400, 640, 480, 16384, {1, 2}},  // text screen at once: narrower, taller
        {720, 400, 1280, 960, 16384, {2, 3}},
        {720, 400, 2560, 1920, 16384, {4, 5}},
        {640, 480, 533, 400, 16384, {1, 1}},  // a small window: reduce only
        {640, 480, 1280, 960, 16384, {2, 2}},
        {720, 400, 2560, 1920, 2048, {2, 5}},  // kept within the renderer's largest texture
        {720, 400, 2560, 1920, 500, {1, 1}},
        {720, 400, 0, 0, 16384, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source_width << " x " << c.source_height << " -> " << c.destination_width
                                        << " x " << c.destination_height);
        const PrescaleFactors got = sharp_prescale_factors(c.source_width, c.source_height, c.destination_width,
                                                           c.destination_height, c.max_texture, c.max_texture);
        EXPECT_EQ(got, c.expected) << got.horizontal << " x " << got.vertical;
    }
}

TEST(SharpPrescale, IsNeededOnlyWhenTheDestinationIsNoWholeMultiple) {
    EXPECT_TRUE(scales_by_whole_factors(640, 480, 640, 480));
    EXPECT_TRUE(scales_by_whole_factors(640, 480, 1920, 1440));
    EXPECT_TRUE(scales_by_whole_factors(720, 400, 1440, 1200));  // factors may differ per axis
    EXPECT_FALSE(scales_by_whole_factors(720, 400, 1280, 960));
    EXPECT_FALSE(scales_by_whole_factors(640, 480, 320, 240));  // a reduction is never exact
    EXPECT_FALSE(scales_by_whole_factors(640, 480, 0, 0));
}

// Room for the frame matters: two times 480 is 960, which leaves 80 of 1040 rows and is accepted,
// but only 40 of 1000 and is not. Tiny or negative areas still give 1, and a huge one gives 8.
TEST(InitialWindowScale, IsTheLargestWholeMultipleThatFitsWithRoomForTheFrame) {
    const struct {
        int usable_width, usable_height, expected;
    } cases[] = {
        {1920, 1048, 2}, {1920, 1040, 2}, {1920, 1000, 1}, {1280, 1024, 1}, {3840, 2120, 4},
        {800, 600, 1},   {100, 100, 1},   {0, 0, 1},       {-1, -1, 1},     {100000, 100000, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.usable_width << " x " << c.usable_height);
        EXPECT_EQ(initial_window_scale(c.usable_width, c.usable_height), c.expected);
    }
}

}  // namespace
}  // namespace quorvale
