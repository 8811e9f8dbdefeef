#include "host/desktop/presentation_pacer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>

#include "../support/machine_test.hpp"
#include "device/host_contract.hpp"
#include "device/runtime.hpp"

namespace quorvale {
namespace {

using namespace std::chrono_literals;
using time_point = PresentationPacer::time_point;

// A program's parking as the window sees it, played by the test.
class FakeGate final : public ParkingGate {
public:
    bool program_waiting() const override { return waiting; }
    std::uint32_t waits_begun() const override { return waits; }
    void presented() override {
        ++frames;
        waiting = false;
    }

    // The program begins a wait for the next frame.
    void park() {
        waiting = true;
        ++waits;
    }

    bool waiting = false;
    std::uint32_t waits = 0;
    int frames = 0;
};

// Time moves only when the pacer sleeps; `on_sleep` lets the program act meanwhile.
class VirtualClock final : public PacingClock {
public:
    time_point now() override { return time; }
    void sleep_for(std::chrono::nanoseconds length) override {
        time += length;
        ++sleeps;
        if (on_sleep) {
            on_sleep();
        }
    }

    time_point time{};
    int sleeps = 0;
    std::function<void()> on_sleep;
};

class PresentationPacerTest : public ::testing::Test {
protected:
    test_support::BoundMachine bound_;

    // One frame: returns whether the program was let go.
    bool frame(bool presented, bool held = false) {
        const int before = gate.frames;
        const bool parked = pacer.begin_frame(gate, clock);
        pacer.end_frame(gate, parked, presented, held);
        return gate.frames != before;
    }

    FakeGate gate;
    VirtualClock clock;
    PresentationPacer pacer;
    time_point start{};
};

TEST_F(PresentationPacerTest, ReleasesWhilePassesChangeThePictureAndHoldsOnceAPassChangedNothing) {
    // A program that parks once a frame (the title's flicker, then a menu).
    gate.park();
    EXPECT_TRUE(frame(true));
    gate.park();
    EXPECT_TRUE(frame(true));
    // A pass that changed nothing stays parked, frame after frame.
    gate.park();
    EXPECT_FALSE(frame(false));
    EXPECT_FALSE(frame(false));
    EXPECT_TRUE(gate.waiting);
    // A key ends its wait (the gate's side); its next pass changes the picture.
    gate.waiting = false;
    gate.park();
    EXPECT_TRUE(frame(true));
}

TEST_F(PresentationPacerTest, AProgramParkedForTheFirstTimeIsLetGoEvenIfNothingChanged) {
    gate.park();
    EXPECT_TRUE(frame(false));
}

TEST_F(PresentationPacerTest, AHeldPictureHoldsTheProgramToo) {
    gate.park();
    EXPECT_FALSE(frame(false, true));
    EXPECT_TRUE(gate.waiting);
    EXPECT_TRUE(frame(true));
}

TEST_F(PresentationPacerTest, AProgramThatDoesNotParkIsLetGoAtEveryFrameWithoutWaiting) {
    for (const bool presented : {true, false, false}) {
        EXPECT_TRUE(frame(presented));
    }
    EXPECT_EQ(clock.sleeps, 0);
}

TEST_F(PresentationPacerTest, WaitsABoundedWhileForAPassUnderWayToFinish) {
    gate.park();
    ASSERT_TRUE(frame(true));
    struct Case {
        const char* what;
        std::function<void()> program;  // what the program does while the pacer sleeps
        bool parked;
        std::chrono::nanoseconds longest;
    };
    const Case cases[] = {
        {"parks after a while",
         [this] {
             if (clock.time - start >= 1ms && !gate.waiting) gate.park();
         },
         true, 1ms + 100us},
        {"never parks", [] {}, false, PresentationPacer::pass_finish_bound + 100us},
        {"quit asked for", [] { machine().request_quit(); }, false, 100us},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const test_support::BoundMachine fresh;
        gate = FakeGate{};
        pacer = PresentationPacer{};
        gate.park();
        ASSERT_TRUE(frame(true));  // let go: its next pass is under way
        start = clock.time;
        clock.on_sleep = test.program;
        const bool parked = pacer.begin_frame(gate, clock);
        clock.on_sleep = nullptr;
        EXPECT_EQ(parked, test.parked);
        EXPECT_GE(clock.time - start, test.parked ? 1ms : 100us);
        EXPECT_LE(clock.time - start, test.longest);
    }
}

TEST_F(PresentationPacerTest, RestsAfterUnchangedFramesUnlessTheCursorBlinksAndWakesAtAnEvent) {
    const time_point due{};
    for (int shown = 0; shown < PresentationPacer::frames_before_resting; ++shown) {
        EXPECT_EQ(pacer.next_frame(due, due, false), due + PresentationPacer::frame_period);
        frame(false);
    }
    EXPECT_EQ(pacer.unchanged_frames(), PresentationPacer::frames_before_resting);
    EXPECT_EQ(pacer.next_frame(due, due, false), due + PresentationPacer::resting_frame_period);
    EXPECT_EQ(pacer.next_frame(due, due, true), due + PresentationPacer::frame_period);
    // A window that fell behind starts afresh from now.
    const time_point late = due + 1s;
    EXPECT_EQ(pacer.next_frame(due, late, false), late + PresentationPacer::resting_frame_period);
    // An event brings the next frame within a display frame and the full rate back.
    const time_point resting_due = due + PresentationPacer::resting_frame_period;
    EXPECT_EQ(pacer.events_arrived(resting_due, due), due + PresentationPacer::frame_period);
    EXPECT_EQ(pacer.events_arrived(due + 1ms, due), due + 1ms);
    EXPECT_EQ(pacer.unchanged_frames(), 0);
    EXPECT_EQ(pacer.next_frame(due, due, false), due + PresentationPacer::frame_period);
    frame(true);
    EXPECT_EQ(pacer.unchanged_frames(), 0);
}

}  // namespace
}  // namespace quorvale
