#include "host/desktop/recording_clock.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quorvale {
namespace {

// Advances a clock by pieces of these sizes and gives, in order, each frame taken (as
// -1 - frame) and each run of samples (as its length), with the sample each began at.
struct Event {
    std::int64_t what;
    std::uint64_t at_sample;
    friend bool operator==(const Event&, const Event&) = default;
};

std::vector<Event> advance_by(RecordingClock& clock, const std::vector<std::size_t>& pieces) {
    std::vector<Event> events;
    for (const std::size_t piece : pieces) {
        std::size_t offset_seen = 0;
        clock.advance(
            piece,
            [&](std::size_t offset, std::size_t length) {
                EXPECT_EQ(offset, offset_seen);
                offset_seen += length;
                events.push_back({static_cast<std::int64_t>(length), clock.samples()});
            },
            [&](std::uint64_t frame) {
                events.push_back({-1 - static_cast<std::int64_t>(frame), clock.samples()});
            });
        EXPECT_EQ(offset_seen, piece);
    }
    return events;
}

TEST(RecordingClock, EachFrameIsTakenAtItsSampleBeforeTheSamplesFromThereOn) {
    RecordingClock clock(48'000, 60);
    // 800 samples a frame: pieces that end on a frame's sample, inside one, and across two.
    const std::vector<Event> events = advance_by(clock, {800, 300, 1'400, 0, 100});
    const std::vector<Event> expected = {
        {-1, 0},      {800, 0},                                              // frame 0, then its samples
        {-2, 800},    {300, 800},                                            // frame 1 at sample 800
        {500, 1'100}, {-3, 1'600}, {800, 1'600}, {-4, 2'400}, {100, 2'400},  // across frames 2 and 3
        {100, 2'500},                                                        // nothing for 0 samples
    };
    EXPECT_EQ(events, expected);
    EXPECT_EQ(clock.samples(), 2'600u);
    EXPECT_EQ(clock.frames_taken(), 4u);
}

TEST(RecordingClock, FramesFollowTheSoundClockWithoutDriftAtAnyRate) {
    struct Case {
        std::uint32_t rate_hz;
        int frames_per_second;
    };
    for (const Case example : {Case{48'000, 60}, Case{44'100, 60}, Case{22'050, 60}, Case{48'000, 24}}) {
        SCOPED_TRACE(example.rate_hz);
        RecordingClock clock(example.rate_hz, example.frames_per_second);
        std::vector<std::uint64_t> frame_samples;
        // An hour in pieces of an audio device's size.
        const std::uint64_t hour = std::uint64_t{example.rate_hz} * 3'600;
        while (clock.samples() < hour) {
            clock.advance(
                1'024, [](std::size_t, std::size_t) {},
                [&](std::uint64_t) { frame_samples.push_back(clock.samples()); });
        }
        ASSERT_GE(frame_samples.size(), 3'600u * example.frames_per_second);
        for (std::uint64_t frame = 0; frame < frame_samples.size(); ++frame) {
            ASSERT_EQ(frame_samples[frame], frame * example.rate_hz / example.frames_per_second) << frame;
            ASSERT_EQ(frame_samples[frame],
                      RecordingClock::frame_sample(frame, example.rate_hz, example.frames_per_second));
        }
    }
}

}  // namespace
}  // namespace quorvale
