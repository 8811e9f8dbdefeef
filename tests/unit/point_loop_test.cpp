/*
 * Checks the loop that draws an orbit point by point and shows each point to an observer, which
 * can end the pass. One test runs the same pass with and without an observer and compares orbit
 * and picture, then follows the recorded points with an orbit stepped separately. The other stops
 * a pass early with sound on and compares the recorded frequencies with the tones the host logged.
 */
#include "orbit/point_loop.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../support/machine_test.hpp"
#include "device/screen_memory.hpp"
#include "orbit/orbit_display.hpp"

namespace quorvale {
namespace {

constexpr LorenzParameters suggested_parameters{10, 28, 2.7_real};

// Compares bits, without a tolerance: the orbit is chaotic, so a difference in the last place
// would grow with further steps.
bool same_state(const LorenzState& left, const LorenzState& right) {
    return same_bits(left.x, right.x) && same_bits(left.y, right.y) && same_bits(left.z, right.z);
}

// Keeps every point it is shown; stops the loop after `limit` of them.
struct RecordingObserver {
    // By default the limit is out of reach and the pass runs to its own end.
    std::size_t limit = SIZE_MAX;
    std::vector<DrawnPoint> points;

    // The point is stored before the test, so a limit of 5 keeps five points and answers false on
    // the fifth. A limit of 0 still keeps one.
    bool point_done(const DrawnPoint& point) {
        points.push_back(point);
        return points.size() < limit;
    }
};

using PointLoop = test_support::MachineTest;

TEST_F(PointLoop, AnObserverSeesEveryPointOfAPassAsItWasDrawnWithoutChangingTheOrbit) {
    for (const OrbitPlane plane : {OrbitPlane::xy, OrbitPlane::xz, OrbitPlane::yz}) {
        SCOPED_TRACE(static_cast<int>(plane));
        LorenzState watched = lorenz_start_state();
        RecordingObserver observer;
        std::vector<std::uint8_t> watched_picture;
        {
            HeadlessHost fresh;
            EXPECT_EQ(run_pass(watched, suggested_parameters, plane, SoundSetting::off, 12, observer),
                      PassEnd::completed);
            // Copied out so that this picture can be set against the one the second run leaves in
            // screen memory.
            watched_picture.assign(screen_memory().pixels.begin(), screen_memory().pixels.end());
        }

        LorenzState unwatched = lorenz_start_state();
        {
            HeadlessHost fresh;
            draw_pass(unwatched, suggested_parameters, plane, SoundSetting::off, 12);
            EXPECT_TRUE(same_state(watched, unwatched));
            EXPECT_EQ(watched_picture,
                      std::vector<std::uint8_t>(screen_memory().pixels.begin(), screen_memory().pixels.end()));
        }

        // Point n was drawn from the state n steps after the start, at the pixel the
        // display's rounding gives it, and lit there.
        ASSERT_EQ(observer.points.size(), 10001u);
        LorenzState expected = lorenz_start_state();
        for (std::size_t n = 0; n < observer.points.size(); ++n) {
            const DrawnPoint& point = observer.points[n];
            ASSERT_TRUE(same_state(point.state, expected)) << "point " << n;
            const PixelPosition position = project(plane_projection(plane), expected);
            const PixelPlacement placement = place_pixel(position.column, position.row);
            ASSERT_EQ(point.placement.column, placement.column) << "point " << n;
            ASSERT_EQ(point.placement.row, placement.row) << "point " << n;
            ASSERT_EQ(point.placement.on_screen, placement.on_screen) << "point " << n;
            if (placement.on_screen) {
                // Looks at the finished picture, so it also requires that no later point changes a
                // pixel already lit.
                ASSERT_EQ(watched_picture[placement.row * graphics_width + placement.column], 12) << "point " << n;
            }
            EXPECT_EQ(point.frequency_hz, 0);
            // Stepping comes after the checks, which keeps expected exactly n steps from the start
            // at the top of round n.
            lorenz_step(expected, suggested_parameters, silent_step);
        }
    }
}

// The step is still taken after the observer says stop: the fifth point shows the state four steps
// on, while the orbit is left five steps on.
TEST_F(PointLoop, AnObserverEndsThePassAfterAnyPointWithTheOrbitOneStepOnFromIt) {
    LorenzState state = lorenz_start_state();
    RecordingObserver observer{5, {}};
    EXPECT_EQ(run_pass(state, suggested_parameters, OrbitPlane::xy, SoundSetting::on, 9, observer),
              PassEnd::stopped_by_observer);
    ASSERT_EQ(observer.points.size(), 5u);
    LorenzState expected = lorenz_start_state();
    for (int step = 0; step < 5; ++step) {
        lorenz_step(expected, suggested_parameters, singing_step);
    }
    EXPECT_TRUE(same_state(state, expected));
    // Each sung point was handed to the tone service with the frequency the observer saw.
    EXPECT_EQ(observer.points[0].frequency_hz, 534);
    // Ties each frequency to the state recorded with it, while the fixed 534 above pins the value
    // for the first point.
    for (const DrawnPoint& point : observer.points) {
        EXPECT_EQ(point.frequency_hz, tone_frequency(point.state));
    }
    // The log is read 64 ticks later and must by then hold one tone for each point, in drawing
    // order.
    run_to(clock_units() + 64 * units_per_tick);
    const std::vector<ToneRecord> tones = host.tone_log();
    ASSERT_EQ(tones.size(), 5u);
    for (std::size_t index = 0; index < tones.size(); ++index) {
        EXPECT_EQ(tones[index].frequency_hz, observer.points[index].frequency_hz);
    }
}

}  // namespace
}  // namespace quorvale
