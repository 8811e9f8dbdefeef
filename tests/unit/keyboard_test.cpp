#include "device/keyboard.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "device/host_contract.hpp"
#include "device/runtime.hpp"
#include "host/headless/headless_host.hpp"

namespace quorvale {
namespace {

class KeyboardTest : public ::testing::Test {
protected:
    HeadlessHost host;
};

std::string bytes(std::initializer_list<int> values) {
    std::string result;
    for (const int value : values) {
        result.push_back(static_cast<char>(value));
    }
    return result;
}

TEST_F(KeyboardTest, PollKeyGivesOneByteForACharacterAndZeroAndTheScanCodeOtherwise) {
    struct Case {
        const char* name;
        KeyStroke stroke;
        std::string expected;
    };
    const Case cases[] = {
        {"Esc", {27, 0x01}, bytes({27})},
        {"Enter", {13, 0x1C}, bytes({13})},
        {"x", {'x', 0x2D}, "x"},
        {"X", {'X', 0x2D}, "X"},
        {"Ctrl+A", {1, 0x1E}, bytes({1})},
        {"code 255", {255, 0x00}, bytes({255})},
        {"Right arrow", {0, 0x4D}, bytes({0, 77})},
        {"F2", {0, 0x3C}, bytes({0, 60})},
        {"F10", {0, 0x44}, bytes({0, 68})},
        {"Alt+X", {0, 0x2D}, bytes({0, 0x2D})},
        {"scan code 0", {0, 0}, bytes({0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine().deliver_key(c.stroke);
        EXPECT_EQ(poll_key(), c.expected);
        EXPECT_EQ(poll_key(), "");
    }
}

TEST_F(KeyboardTest, KeysComeBackOnePerCallOldestFirst) {
    EXPECT_EQ(poll_key(), "");
    machine().deliver_key({'1', 0x02});
    machine().deliver_key({0, 0x48});
    machine().deliver_key({'2', 0x03});
    EXPECT_TRUE(key_waiting());
    EXPECT_EQ(poll_key(), "1");
    EXPECT_EQ(poll_key(), bytes({0, 0x48}));
    EXPECT_EQ(poll_key(), "2");
    EXPECT_EQ(poll_key(), "");
    EXPECT_FALSE(key_waiting());
}

TEST_F(KeyboardTest, AFullQueueDropsTheNewStrokesAndKeepsTheWaitingOnes) {
    // Wrap the ring once first, so the full test also covers a queue that does not start
    // at its first slot.
    for (std::size_t index = 0; index < key_queue_capacity / 2; ++index) {
        machine().deliver_key({'w', 0});
        ASSERT_EQ(poll_key(), "w");
    }
    for (std::size_t index = 0; index < key_queue_capacity; ++index) {
        machine().deliver_key({static_cast<std::uint8_t>(1 + index % 255), 0});
    }
    machine().deliver_key({'d', 0});  // no room: dropped
    machine().deliver_key({'e', 0});
    for (std::size_t index = 0; index < key_queue_capacity; ++index) {
        SCOPED_TRACE(index);
        ASSERT_EQ(poll_key(), bytes({static_cast<int>(1 + index % 255)}));
    }
    EXPECT_EQ(poll_key(), "");
    // Room again: new strokes are taken.
    machine().deliver_key({'n', 0});
    EXPECT_EQ(poll_key(), "n");
}

TEST_F(KeyboardTest, HoldsTheBiosFifteenStrokes) {
    EXPECT_EQ(key_queue_capacity, 15u);
}

TEST_F(KeyboardTest, ARepeatedStrokeJoinsOnlyAnEmptyQueue) {
    // A key held while nothing reads keys: its first stroke and one more wait, never more,
    // so an Esc pressed after it is the next key but one.
    machine().deliver_key({'a', 0x1E});
    for (int repeat = 0; repeat < 100; ++repeat) {
        machine().deliver_key({'a', 0x1E}, StrokeOrigin::repeated);
    }
    machine().deliver_key({27, 0x01});
    EXPECT_EQ(poll_key(), "a");
    EXPECT_EQ(poll_key(), bytes({27}));
    EXPECT_EQ(poll_key(), "");
    // A reader that keeps up (a prompt under a held Backspace) gets every repeat.
    for (int repeat = 0; repeat < 20; ++repeat) {
        machine().deliver_key({8, 0x0E}, StrokeOrigin::repeated);
        ASSERT_EQ(poll_key(), bytes({8})) << repeat;
    }
    // Typed ahead, pressed keys all wait, up to the queue's room.
    for (const char typed : std::string("12.5e3")) {
        machine().deliver_key({static_cast<std::uint8_t>(typed), 0});
    }
    for (const char typed : std::string("12.5e3")) {
        EXPECT_EQ(poll_key(), std::string(1, typed));
    }
}

TEST_F(KeyboardTest, WaitKeyStrokeTakesATypedAheadKeyAndOtherwiseWaitsForTheNextOne) {
    machine().deliver_key({'a', 0x1E});
    EXPECT_EQ(wait_key_stroke(), (KeyStroke{'a', 0x1E}));

    std::atomic<bool> waiting{false};
    std::thread typist([&] {
        wait_for_condition([&] { return waiting.load(); });
        host.press_key({0, 0x4B});
    });
    waiting = true;
    EXPECT_EQ(wait_key_stroke(), (KeyStroke{0, 0x4B}));
    typist.join();
    EXPECT_FALSE(key_waiting());
}

TEST_F(KeyboardTest, WaitKeyStrokeEndsTheProgramWhenAQuitIsRequested) {
    std::thread quitter([] { machine().request_quit(); });
    EXPECT_THROW(wait_key_stroke(), ProgramEnd);
    quitter.join();
    // Even with a key waiting, a quit ends the wait.
    machine().deliver_key({'a', 0x1E});
    EXPECT_THROW(wait_key_stroke(), ProgramEnd);
}

// A host whose program shares its thread with an event loop (the browser's) gives way at
// key polls; it must be told of every one, typed key or not, and may queue keys meanwhile.
TEST_F(KeyboardTest, EveryPollTellsTheHostBeforeItTakesAKey) {
    class PollCountingHost final : public Host {
    public:
        std::uint64_t now_units() override { return 0; }
        void wait_for_time(std::uint64_t) override {}
        void key_poll(bool) override {
            ++polls;
            if (polls == 2) {
                machine().deliver_key({'q', 0x10});  // typed while the page had its turn
            }
        }
        int polls = 0;
    } counting_host;
    machine().use_host(&counting_host);
    EXPECT_EQ(poll_key(), "");
    EXPECT_EQ(poll_key(), "q");
    EXPECT_EQ(poll_key(), "");
    EXPECT_EQ(counting_host.polls, 3);
    machine().use_host(&host);
}

}  // namespace
}  // namespace quorvale
