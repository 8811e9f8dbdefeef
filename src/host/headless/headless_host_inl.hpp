/*
 * Blocks the calling thread, polling a condition until it holds or time runs out.
 */
#pragma once

#include <chrono>
#include <thread>

namespace quorvale {

template <typename Condition>
bool wait_for_condition(Condition condition, std::uint32_t timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!condition()) {
        // Past the deadline the condition is asked once more, so one met during the last sleep
        // still counts.
        if (std::chrono::steady_clock::now() > deadline) {
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

}  // namespace quorvale
