#include "device/machine.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace quorvale {
namespace {

TEST(Doorbell, WaitReturnsOnceRungAndTimesOutOtherwise) {
    Doorbell bell;
    const auto seen = bell.value();
    const auto before = std::chrono::steady_clock::now();
    bell.wait(seen, std::chrono::milliseconds(20));
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(15));

    std::thread ringer([&bell] { bell.ring(); });
    // A ring after `seen` was read ends the wait; without one this would take 30 s.
    for (int attempt = 0; attempt < 300 && bell.value() == seen; ++attempt) {
        bell.wait(seen, std::chrono::milliseconds(100));
    }
    ringer.join();
    EXPECT_NE(bell.value(), seen);
}

}  // namespace
}  // namespace quorvale
