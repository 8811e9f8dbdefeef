#include "host/desktop/program_rest.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "../support/machine_test.hpp"

namespace quorvale {
namespace {

// Waits, within a bound, until `done` holds.
template <typename Condition>
bool eventually(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// A frame is taken once the program has finished what it draws and waits; the program does
// not draw again while it is taken. A program that never waits is waited for a bounded while
// and its frame taken as the screen stands.
TEST(ProgramRest, AFrameWaitsForTheProgramsDrawingToEndAndHoldsItsNextDrawing) {
    test_support::BoundMachine bound;
    ProgramRest rest(bound.machine);
    constexpr int points = 2'000;
    std::atomic<int> drawn{0};
    std::atomic<bool> drawing{false};
    std::atomic<bool> draw_again{false};
    std::atomic<bool> drew_while_taken{false};
    std::atomic<bool> taking{false};
    std::thread program([&] {
        rest.leave();
        drawing.store(true);
        for (int point = 0; point < points; ++point) {
            drawn.fetch_add(1);
            std::this_thread::yield();
        }
        {
            const ProgramRest::Waiting waiting(&rest, ProgramRest::Kind::for_anything);
            eventually([&] { return draw_again.load(); });
        }
        drew_while_taken.store(taking.load());
        // Draws on without waiting again.
        drawn.fetch_add(1);
    });
    ASSERT_TRUE(eventually([&] { return drawing.load(); }));
    int seen = 0;
    EXPECT_TRUE(rest.hold([&] {
        seen = drawn.load();
        taking.store(true);
        draw_again.store(true);
        // The program, woken, waits for the frame before it draws.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        taking.store(false);
    }));
    EXPECT_EQ(seen, points);
    program.join();
    EXPECT_FALSE(drew_while_taken.load());

    // The program has not waited since: its frames are taken as the screen stands, the
    // first after a bounded wait and the next at once.
    int taken = 0;
    EXPECT_FALSE(rest.hold([&] { ++taken; }));
    EXPECT_FALSE(rest.hold([&] { ++taken; }));
    EXPECT_EQ(taken, 2);
    // Resting again, it is waited for again.
    rest.enter(ProgramRest::Kind::for_anything);
    EXPECT_TRUE(rest.hold([&] { ++taken; }));
}

}  // namespace
}  // namespace quorvale
