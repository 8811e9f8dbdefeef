#include "device/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "../support/key_strokes.hpp"
#include "device/host_contract.hpp"
#include "device/keyboard.hpp"
#include "exact_real.hpp"
#include "host/headless/headless_host.hpp"

namespace quorvale {
namespace {

using namespace test_support::strokes;

// Which handlers ran, in order. Written by handlers on the thread that passes the check point.
std::vector<int> served_keys;

template <int Key>
void serve() {
    served_keys.push_back(Key);
}

// The traps and check points on the test's own thread, without a program run: a handler
// that returns lets the test go on after the check point that ran it.
class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override { served_keys.clear(); }

    HeadlessHost host;
};

int code_of(void (*operation)()) {
    try {
        operation();
    } catch (const RunTimeError& error) {
        return error.code;
    }
    return 0;
}

TEST_F(RuntimeTest, TrapKeyAcceptsOneToThirtyOneAndRefusesTheRestWithError5) {
    struct Case {
        std::int16_t key_number;
        int expected_code;
    };
    constexpr Case cases[] = {{0, 5}, {32, 5}, {-1, 5}, {-32768, 5}, {32767, 5}, {1, 0}, {15, 0}, {31, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("key number " + std::to_string(c.key_number));
        int code = 0;
        try {
            trap_key(c.key_number, serve<1>);
        } catch (const RunTimeError& error) {
            code = error.code;
        }
        EXPECT_EQ(code, c.expected_code);
    }
}

TEST_F(RuntimeTest, F1AloneAndWithShiftCtrlOrAltFiresTheTrapAndNeverReachesTheQueue) {
    constexpr KeyStroke strokes[] = {{0, 0x3B}, {0, 0x54}, {0, 0x5E}, {0, 0x68}};
    trap_key(trap_key_f1, serve<1>);
    for (const KeyStroke stroke : strokes) {
        SCOPED_TRACE("scan code " + std::to_string(stroke.scan));
        served_keys.clear();
        machine().deliver_key(stroke);
        EXPECT_FALSE(key_waiting());
        check_point();
        EXPECT_EQ(served_keys, std::vector<int>{1});
    }
    // A key with the same scan code but a character code is not F1.
    machine().deliver_key(KeyStroke{'a', 0x3B});
    EXPECT_EQ(poll_key(), "a");
}

TEST_F(RuntimeTest, F1BeforeItsTrapIsSetReachesTheQueueAndFiresNothing) {
    machine().deliver_key(f1);
    check_point();
    EXPECT_TRUE(served_keys.empty());
    EXPECT_EQ(poll_key(), std::string({'\0', '\x3B'}));
}

TEST_F(RuntimeTest, TheHandlerRunsAtTheNextCheckPointOnlyAndOnlyOnce) {
    trap_key(trap_key_f1, serve<1>);
    check_point();
    EXPECT_TRUE(served_keys.empty());
    machine().deliver_key(f1);
    machine().deliver_key(f1);  // a repeat before the check point: pending is a mark, not a count
    EXPECT_TRUE(served_keys.empty());
    check_point();
    check_point();
    EXPECT_EQ(served_keys, std::vector<int>{1});
}

// A handler that sees the typematic repeats of F1 arrive while it runs.
void serve_while_f1_repeats() {
    served_keys.push_back(1);
    if (served_keys.size() == 1) {
        for (int repeat = 0; repeat < 3; ++repeat) {
            machine().deliver_key(f1);
        }
        // Held: the repeats are marked pending but raise nothing while the handler runs.
        check_point();
        EXPECT_EQ(served_keys.size(), 1u);
    }
}

TEST_F(RuntimeTest, PressesWhileTheHandlerIsHeldRunItOnceMoreAfterItReturns) {
    trap_key(trap_key_f1, serve_while_f1_repeats);
    machine().deliver_key(f1);
    check_point();
    EXPECT_EQ(served_keys.size(), 1u);
    check_point();
    check_point();
    EXPECT_EQ(served_keys.size(), 2u);
}

TEST_F(RuntimeTest, PendingTrapsAreServedOnePerCheckPointInTheFixedOrder) {
    // F2, down, F11, F12, up and F1, pressed in a jumbled order.
    trap_key(1, serve<1>);
    trap_key(2, serve<2>);
    trap_key(11, serve<11>);
    trap_key(14, serve<14>);
    trap_key(30, serve<30>);
    trap_key(31, serve<31>);
    constexpr KeyStroke presses[] = {{0, 0x86}, {0, 0x50}, {0, 0x85}, {0, 0x3C}, {0, 0x48}, {0, 0x3B}};
    for (const KeyStroke stroke : presses) {
        machine().deliver_key(stroke);
    }
    EXPECT_FALSE(key_waiting());
    const std::vector<int> order = {1, 2, 11, 14, 30, 31};
    for (std::size_t served = 1; served <= order.size(); ++served) {
        check_point();
        EXPECT_EQ(served_keys, std::vector<int>(order.begin(), order.begin() + served));
    }
    check_point();
    EXPECT_EQ(served_keys.size(), order.size());
}

TEST_F(RuntimeTest, ModifiedFunctionKeysTrapLikeF1AndOtherKeysPassToTheQueue) {
    trap_key(10, serve<10>);
    trap_key(31, serve<31>);
    // Shift+F10, Alt+F10, Ctrl+F12.
    for (const KeyStroke stroke : {KeyStroke{0, 0x5D}, KeyStroke{0, 0x71}, KeyStroke{0, 0x8A}}) {
        machine().deliver_key(stroke);
        check_point();
    }
    EXPECT_EQ(served_keys, (std::vector<int>{10, 10, 31}));
    // F9 and the cursor keys are not trapped: they queue as two-byte results.
    machine().deliver_key(KeyStroke{0, 0x43});
    machine().deliver_key(KeyStroke{0, 0x4D});
    EXPECT_EQ(poll_key(), std::string({'\0', '\x43'}));
    EXPECT_EQ(poll_key(), std::string({'\0', '\x4D'}));
}

void retrap_with_f2_handler() {
    served_keys.push_back(1);
    trap_key(trap_key_f1, serve<2>);  // the trap is held: it stays held with its new handler
    machine().deliver_key(f1);
    check_point();
}

TEST_F(RuntimeTest, TrapKeyOnAHeldTrapChangesItsHandlerAndKeepsItHeld) {
    trap_key(trap_key_f1, retrap_with_f2_handler);
    machine().deliver_key(f1);
    check_point();
    EXPECT_EQ(served_keys, std::vector<int>{1});
    check_point();
    EXPECT_EQ(served_keys, (std::vector<int>{1, 2}));
}

TEST_F(RuntimeTest, AQuitRequestEndsTheProgramAtTheNextCheckPointBeforeAnyTrap) {
    trap_key(trap_key_f1, serve<1>);
    check_point();
    machine().request_quit();
    machine().deliver_key(f1);
    // Serving a trap recomputes the flag; the quit must survive that.
    machine().deliver_key(KeyStroke{0, 0x3C});
    bool ended = false;
    try {
        check_point();
    } catch (const ProgramEnd& end) {
        ended = end.reason == ProgramEnd::Reason::quit_requested;
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(served_keys.empty());
    EXPECT_THROW(throw_if_quit(), ProgramEnd);
    EXPECT_THROW(check_point(), ProgramEnd);
}

TEST_F(RuntimeTest, FaultsAreClassifiedByTheValuesProducedAndTheFirstOneWins) {
    struct Case {
        const char* name;
        Real value;
        int expected_code;
    };
    const Case cases[] = {
        {"finite", 1.5_real, 0},
        {"largest finite", std::numeric_limits<Real>::max(), 0},
        {"denormal", std::numeric_limits<Real>::denorm_min(), 0},
        {"overflowed product", std::numeric_limits<Real>::max() * 2, 6},
        {"negative infinity", -std::numeric_limits<Real>::infinity(), 6},
        {"not a number", std::numeric_limits<Real>::quiet_NaN(), 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int code = 0;
        try {
            check_fault(c.value);
        } catch (const RunTimeError& error) {
            code = error.code;
        }
        EXPECT_EQ(code, c.expected_code);
        EXPECT_EQ(pending_fault(), 0);
    }
}

TEST_F(RuntimeTest, DivisionByZeroIsError11AndWinsOverTheOverflowOfItsQuotient) {
    for (const Real numerator : {1.0_real, 0.0_real}) {
        SCOPED_TRACE(test_support::exact(numerator));
        const Real quotient = divide(numerator, 0.0_real);
        EXPECT_EQ(pending_fault(), 11);
        EXPECT_EQ(code_of([] { check_fault(std::numeric_limits<Real>::infinity()); }), 11);
        EXPECT_FALSE(is_finite(quotient));
    }
    EXPECT_EQ(divide(1.0_real, 4.0_real), 0.25_real);
    EXPECT_EQ(pending_fault(), 0);
}

TEST_F(RuntimeTest, APendingFaultReplacesTheCodeOfTheNextRunTimeError) {
    record_fault(error_overflow);
    record_fault(error_division_by_zero);  // one is pending already: ignored
    EXPECT_EQ(code_of([] { trap_key(0, serve<1>); }), 6);
    EXPECT_EQ(pending_fault(), 0);
    EXPECT_EQ(code_of([] { trap_key(0, serve<1>); }), 5);
    EXPECT_EQ(code_of([] { check_fault(); }), 0);
}

TEST_F(RuntimeTest, SixteenBitAdditionOverflowIsError6AtOnce) {
    EXPECT_EQ(add_int16(32766, 1), 32767);
    EXPECT_EQ(add_int16(-32768, 0), -32768);
    EXPECT_EQ(code_of([] { add_int16(32767, 1); }), 6);
    EXPECT_EQ(code_of([] { add_int16(-32768, -1); }), 6);
}

TEST_F(RuntimeTest, TheLocationOfAnErrorIsTheSourceLineOfTheFailingCall) {
    std::uint32_t location = 0;
    const std::uint32_t expected_line = __LINE__ + 2;
    try {
        trap_key(32, serve<1>);
    } catch (const RunTimeError& error) {
        location = error.location;
    }
    EXPECT_EQ(location, expected_line);
}

// The keystroke thread hammers F1 and ordinary keys while this thread passes check points
// and takes keys: every ordinary key arrives once, in order, and no F1 ever does.
TEST_F(RuntimeTest, KeyStrokesFromAnotherThreadAreSplitSafelyBetweenTrapAndQueue) {
    static std::atomic<int> handler_runs;
    handler_runs = 0;
    trap_key(trap_key_f1, [] { handler_runs.fetch_add(1, std::memory_order_relaxed); });
    constexpr int key_count = 20000;
    std::atomic<bool> done{false};
    std::thread keystrokes([&done] {
        for (int index = 0; index < key_count; ++index) {
            // Bursts shorter than the queue, each once it has been emptied, so no key is
            // lost to a full queue.
            if (index % static_cast<int>(key_queue_capacity) == 0) {
                while (!wait_for_condition([] { return !key_waiting(); }, 10000)) {
                }
            }
            machine().deliver_key(
                KeyStroke{static_cast<std::uint8_t>(1 + index % 255), static_cast<std::uint8_t>(index / 255)});
            machine().deliver_key(f1);
        }
        done.store(true, std::memory_order_release);
    });
    int received = 0;
    bool in_order = true;
    const auto drained = wait_for_condition(
        [&] {
            check_point();
            while (true) {
                const std::string key = poll_key();
                if (key.empty()) {
                    break;
                }
                const bool expected = key.size() == 1 && static_cast<std::uint8_t>(key[0]) == 1 + received % 255;
                in_order = in_order && expected;
                ++received;
            }
            return done.load(std::memory_order_acquire) && !key_waiting();
        },
        60000);
    keystrokes.join();
    check_point();
    EXPECT_TRUE(drained);
    EXPECT_TRUE(in_order);
    EXPECT_EQ(received, key_count);
    EXPECT_GE(handler_runs.load(), 1);
}

// Recurses without a check point until little stack is left, then passes one with F1 pending.
void descend_then_check() {
    volatile char room[2048];
    room[0] = 0;
    if (runtime_detail::stack_room_bytes() > runtime_detail::handler_stack_reserve_bytes - 8 * 1024) {
        descend_then_check();
    } else {
        machine().deliver_key(f1);
        check_point();
    }
    room[1] = room[0];
}

TEST_F(RuntimeTest, AHandlerWithTooLittleStackLeftIsError201) {
    static std::atomic<int> code;
    code = 0;
    // On a program thread of its own, whose stack the runtime records at start-up.
    ProgramRun run(host, [] {
        trap_key(trap_key_f1, serve<1>);
        try {
            descend_then_check();
        } catch (const RunTimeError& error) {
            code = error.code;
        }
        end_program();
    });
    ASSERT_TRUE(run.wait_until_finished(60000));
    EXPECT_EQ(code.load(), 201);
    EXPECT_TRUE(served_keys.empty());
}

}  // namespace
}  // namespace quorvale
