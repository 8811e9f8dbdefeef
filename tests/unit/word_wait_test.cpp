#include "platform/word_wait.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace quorvale {
namespace {

using WaitFunction = void (*)(std::atomic<std::uint32_t>&, std::uint32_t, std::chrono::nanoseconds);
using WakeFunction = void (*)(std::atomic<std::uint32_t>&);

struct WordWait {
    const char* name;
    WaitFunction wait;
    WakeFunction wake;
};

// The system's own way (the futex on Linux) and the portable one used elsewhere.
const WordWait word_waits[] = {
    {"the system's", wait_for_word_change, wake_word_waiters},
    {"the condition variable's", word_wait_detail::wait_on_condition, word_wait_detail::wake_on_condition},
};

TEST(WordWait, ReturnsAtOnceForAChangedWordTimesOutOnAnUnchangedOneAndWakesOnAChange) {
    for (const WordWait& way : word_waits) {
        SCOPED_TRACE(way.name);
        std::atomic<std::uint32_t> word{7};
        // Changed since it was read: no sleep at all (a day's timeout would show).
        way.wait(word, 6, std::chrono::hours(24));
        way.wait(word, 7, std::chrono::nanoseconds::zero());
        const auto before = std::chrono::steady_clock::now();
        way.wait(word, 7, std::chrono::milliseconds(20));
        EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(15));

        std::thread changer([&] {
            word.fetch_add(1, std::memory_order_acq_rel);
            way.wake(word);
        });
        // Woken by the change; without it each wait would take its full 10 s.
        for (int attempt = 0; attempt < 30 && word.load() == 7; ++attempt) {
            way.wait(word, 7, std::chrono::seconds(10));
        }
        changer.join();
        EXPECT_EQ(word.load(), 8u);
    }
}

}  // namespace
}  // namespace quorvale
