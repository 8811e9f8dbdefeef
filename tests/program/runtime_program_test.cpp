// Programs of a few statements run inside the runtime on the headless host: how F1, faults,
// run-time errors and the orderly end look from the outside.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "../support/key_strokes.hpp"
#include "../support/text_screen.hpp"
#include "device/clock.hpp"
#include "device/graphics_surface.hpp"
#include "device/host_contract.hpp"
#include "device/keyboard.hpp"
#include "device/numeric_entry.hpp"
#include "device/runtime.hpp"
#include "device/screen_memory.hpp"
#include "device/text_console.hpp"
#include "device/tone.hpp"
#include "host/headless/headless_host.hpp"

namespace quorvale {
namespace {

using test_support::row_text;

using namespace test_support::strokes;
// A run that never finishes turns into a failed assertion after this long instead of blocking the
// whole test binary.
constexpr std::uint32_t run_timeout_ms = 20000;

// What the little programs below leave behind. The program thread writes, the test reads
// after the run has finished (or through the atomics while it runs).
struct Trace {
    std::atomic<int> handler_runs{0};
    std::atomic<bool> in_loop{false};
    std::atomic<bool> past_wait{false};
    // Host time, in tone units, at which the pause test's handler ran.
    std::atomic<std::uint64_t> handler_unit{0};
    std::atomic<std::uint32_t> error_line{0};
    // Stays 0 unless the statement after the check point in read_with_f1_pending runs, which
    // stores -1.
    std::atomic<int> error_code{0};
    Real entry = 0;
    // The handler's copy of past_wait. It can be a plain bool because the test reads it only once
    // the run has ended.
    bool entry_stored_before_handler = false;
    std::vector<std::string> keys;
};
// Programs are plain function pointers and their lambdas capture nothing, so this global is how
// they reach the fixture's trace_. It is null outside a test body.
Trace* trace = nullptr;

// Runs one program at a time on a headless host and keeps what it left behind. GoogleTest builds a
// new fixture for each test, so trace and host start fresh there; a test that runs several
// programs in one body shares both between them and must reset what it counts.
class RuntimeProgramTest : public ::testing::Test {
protected:
    void SetUp() override { trace = &trace_; }
    void TearDown() override { trace = nullptr; }

    // Runs `program` to its end, capturing standard error; false when it did not end.
    bool run_to_end(void (*program)()) {
        ::testing::internal::CaptureStderr();
        bool ended = false;
        {
            // The inner block destroys the run before the captured text is collected. The exit
            // status has to be copied while the run still exists.
            ProgramRun run(headless, program);
            ended = run.wait_until_finished(run_timeout_ms);
            exit_status = run.exit_status();
        }
        standard_error = ::testing::internal::GetCapturedStderr();
        return ended;
    }

    // The characters of one text row, as shown.
    Trace trace_;
    HeadlessHost headless;
    // Differs from the expected 0, so a status that was never stored cannot pass for an orderly
    // end.
    int exit_status = -1;
    std::string standard_error;
};

std::string expected_report(int code, std::uint32_t line) {
    return "Error " + std::to_string(code) + " at pgm-ctr: " + std::to_string(line);
}

[[noreturn]] void count_and_end() {
    // Counted first, since end_program does not come back here.
    trace->handler_runs.fetch_add(1);
    end_program();
}

// The menu's kind of loop: check points and polls, forever.
void poll_forever() {
    trap_key(trap_key_f1, count_and_end);
    for (;;) {
        check_point();
        if (const std::string key = poll_key(); !key.empty()) {
            trace->keys.push_back(key);
        }
        // Set at the end of a pass, so a test that sees it knows the trap is installed and a check
        // point and a poll are already behind the program.
        trace->in_loop = true;
    }
}

TEST_F(RuntimeProgramTest, F1AloneOrWithShiftCtrlOrAltEndsAPollingLoop) {
    for (const KeyStroke stroke : {KeyStroke{0, 0x3B}, KeyStroke{0, 0x54}, KeyStroke{0, 0x5E}, KeyStroke{0, 0x68}}) {
        SCOPED_TRACE("scan code " + std::to_string(stroke.scan));
        // The four runs share one trace. A leftover in_loop would let the wait below succeed
        // before the new program had set its trap, and a leftover count would read 2 on the second
        // pass.
        trace->handler_runs = 0;
        trace->in_loop = false;
        trace->keys.clear();
        ProgramRun run(headless, poll_forever);
        ASSERT_TRUE(wait_for_condition([] { return trace->in_loop.load(); }));
        headless.press_key(stroke);
        ASSERT_TRUE(run.wait_until_finished(run_timeout_ms));
        EXPECT_EQ(trace->handler_runs.load(), 1);
        // The stroke must fire the trap without also being handed to poll_key, which would have
        // recorded it here.
        EXPECT_TRUE(trace->keys.empty());
        EXPECT_EQ(run.exit_status(), 0);
    }
}

// A handler that returns, so that the loop goes on and shows what poll_key received.
void count_only() {
    trace->handler_runs.fetch_add(1);
}

void poll_until_q() {
    trap_key(trap_key_f1, count_only);
    trace->in_loop = true;
    for (;;) {
        check_point();
        const std::string key = poll_key();
        // Leaves before the push, so the closing q is not recorded and the test can expect "b"
        // alone.
        if (key == "q") {
            break;
        }
        if (!key.empty()) {
            trace->keys.push_back(key);
        }
    }
    end_program();
}

TEST_F(RuntimeProgramTest, F1AfterTrapKeyIsNeverAmongPollKeysResults) {
    ProgramRun run(headless, poll_until_q);
    ASSERT_TRUE(wait_for_condition([] { return trace->in_loop.load(); }));
    for (const KeyStroke stroke : {f1, KeyStroke{0, 0x54}, KeyStroke{'b', 0x30}, f1, KeyStroke{'q', 0x10}}) {
        headless.press_key(stroke);
    }
    ASSERT_TRUE(run.wait_until_finished(run_timeout_ms));
    EXPECT_EQ(trace->keys, std::vector<std::string>{"b"});
    // Only a lower bound: the strokes come from the test thread, with nothing to line them up with
    // the loop's check points.
    EXPECT_GE(trace->handler_runs.load(), 1);
    EXPECT_EQ(run.exit_status(), 0);
}

// F1 held down: the first stroke fires the trap, the repeats arrive while the handler runs.
[[noreturn]] void count_while_f1_repeats() {
    trace->handler_runs.fetch_add(1);
    for (int repeat = 0; repeat < 5; ++repeat) {
        // Delivered by the handler itself, so each repeat surely arrives while it is running. The
        // check point that follows gives the trap its chance to fire again, which would push the
        // count above 1.
        machine().deliver_key(f1);
        check_point();
    }
    end_program();
}

TEST_F(RuntimeProgramTest, AHeldDownF1RunsTheHandlerOnce) {
    const auto program = [] {
        trap_key(trap_key_f1, count_while_f1_repeats);
        machine().deliver_key(f1);
        // The handler ends the program, so the loop is cut short as soon as the trap fires.
        for (int statement = 0; statement < 10; ++statement) {
            check_point();
        }
    };
    ASSERT_TRUE(run_to_end(program));
    EXPECT_EQ(trace->handler_runs.load(), 1);
    EXPECT_EQ(exit_status, 0);
}

TEST_F(RuntimeProgramTest, TrapKeyZeroOrThirtyTwoIsReportedAsError5) {
    for (const std::int16_t key_number : {std::int16_t{0}, std::int16_t{32}}) {
        SCOPED_TRACE(key_number);
        // A static can be used in a lambda without capturing it, which keeps the lambda
        // convertible to a function pointer. It is assigned separately because its initialisation
        // would happen only once, not on both passes.
        static std::int16_t current_key;
        current_key = key_number;
        const auto program = [] {
            // Names the line of the call below, so the two statements must stay on adjacent lines.
            trace->error_line = __LINE__ + 1;
            trap_key(current_key, count_and_end);
        };
        ASSERT_TRUE(run_to_end(program));
        EXPECT_EQ(standard_error, expected_report(5, trace->error_line) + "\n");
        EXPECT_EQ(exit_status, 0);
        EXPECT_TRUE(headless.final_report_unit().has_value());
    }
}

TEST_F(RuntimeProgramTest, APendingOverflowIsReportedAs6InPlaceOfADevicesError5) {
    const auto program = [] {
        record_fault(error_overflow);
        // The expected line is that of the refused call, not of record_fault above: the pending
        // fault surfaces only there.
        trace->error_line = __LINE__ + 1;
        trap_key(0, count_and_end);  // refused with 5 before the fault's check
    };
    ASSERT_TRUE(run_to_end(program));
    EXPECT_EQ(standard_error, expected_report(6, trace->error_line) + "\n");
    EXPECT_EQ(exit_status, 0);
}

TEST_F(RuntimeProgramTest, APendingOverflowWinsOverTheTextConsolesError5) {
    const auto program = [] {
        record_fault(error_overflow);
        trace->error_line = __LINE__ + 1;
        // The console refuses this position with 5 on its own account; the overflow already
        // pending takes its place in the report.
        locate(26, 1);
    };
    ASSERT_TRUE(run_to_end(program));
    EXPECT_EQ(standard_error, expected_report(6, trace->error_line) + "\n");
}

TEST_F(RuntimeProgramTest, TheExitStatusIsZeroAfterTheEndAndAfterEveryRunTimeError) {
    struct Case {
        const char* name;
        void (*program)();
        int reported_code;  // 0: no report
    };
    // Every entry is a captureless lambda, as the function pointer requires. The 16-bit case adds
    // 32767 and 1, one more than the type can hold, and the division by zero yields 11 rather than
    // 6.
    const Case cases[] = {
        {"end_program", [] { end_program(); }, 0},
        {"the program returns", [] {}, 0},
        {"error 5", [] { run_time_error(error_illegal_function_call); }, 5},
        {"error 6 from a value", [] { check_fault(std::numeric_limits<Real>::infinity()); }, 6},
        {"error 6 from a 16-bit sum", [] { add_int16(32767, 1); }, 6},
        {"error 7", [] { run_time_error(error_out_of_memory); }, 7},
        {"error 11", [] { check_fault(divide(1, 0)); }, 11},
        {"error 201", [] { run_time_error(error_stack_exhausted); }, 201},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run_to_end(c.program));
        EXPECT_EQ(exit_status, 0);
        if (c.reported_code == 0) {
            EXPECT_EQ(standard_error, "");
            // Both cases without a report run before any other case has made one on this shared
            // host.
            EXPECT_FALSE(headless.final_report_unit().has_value());
        } else {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. The line number is left open because the table does not record it.
            EXPECT_EQ(standard_error.rfind("Error " + std::to_string(c.reported_code) + " at pgm-ctr: ", 0), 0u)
                << standard_error;
            EXPECT_TRUE(headless.final_report_unit().has_value());
        }
    }
}

TEST_F(RuntimeProgramTest, TheReportAfterAnOrbitDisplayStandsOnRow2FromColumn1OfACleanTextScreen) {
    const auto program = [] {
        clear_screen();
        set_colors(14, 1);
        print_text("text from before the orbit display");
        set_screen_mode(12);
        // Black on black: the report would be invisible if it were written in the program's last
        // colours.
        set_colors(0, 0);
        plot_point(100, 100, 12);
        trace->error_line = __LINE__ + 1;
        // Four times the largest value overflows to infinity, which is reported as 6.
        check_fault(std::numeric_limits<Real>::max() * 4);
    };
    ASSERT_TRUE(run_to_end(program));
    const std::string report = expected_report(6, trace->error_line);
    EXPECT_EQ(standard_error, report + "\n");
    EXPECT_EQ(screen_memory().bios_mode.load(), bios_mode_start_up_text);
    EXPECT_EQ(row_text(1), std::string(text_columns, ' '));
    EXPECT_EQ(row_text(2), report + std::string(text_columns - report.size(), ' '));
    for (std::size_t column = 1; column <= report.size(); ++column) {
        SCOPED_TRACE(column);
        // The high byte of a cell is its colour attribute; 0x07 is light grey on black, so neither
        // colour pair set by the program survives.
        EXPECT_EQ(screen_memory().load_cell(2, static_cast<int>(column)) >> 8, 0x07);
    }
    for (int row = 3; row <= text_rows; ++row) {
        EXPECT_EQ(row_text(row), std::string(text_columns, ' ')) << "row " << row;
    }
    EXPECT_EQ(text_console().cursor_row, 2);
    // Just past the last character: a report of 23 characters leaves the cursor in column 24.
    EXPECT_EQ(text_console().cursor_column, static_cast<int>(report.size()) + 1);
    EXPECT_FALSE(screen_memory().cursor_visible.load());
    for (std::size_t index = 0; index < default_palette.size(); ++index) {
        EXPECT_EQ(screen_memory().palette[index].load(), default_palette[index]);
    }
}

TEST_F(RuntimeProgramTest, TheReportWaitsForTheQueuedTonesToSoundInFull) {
    const auto program = [] {
        play_tone(440, 2);
        play_tone(660, 2);
        play_tone(880, 1);
        run_time_error(error_illegal_function_call);
    };
    ASSERT_TRUE(run_to_end(program));
    const auto log = headless.tone_log();
    ASSERT_EQ(log.size(), 3u);
    // Lengths are passed in ticks and logged in tone units, 32 to the tick: 2 becomes 64 and 1
    // becomes 32.
    EXPECT_EQ(log[0].length_units, 64u);
    EXPECT_EQ(log[1].length_units, 64u);
    EXPECT_EQ(log[2].length_units, 32u);
    ASSERT_TRUE(headless.final_report_unit().has_value());
    EXPECT_GE(*headless.final_report_unit(), log[2].start_unit + log[2].length_units);
}

TEST_F(RuntimeProgramTest, EndProgramReturnsOnlyWhenTheQueuedChimeHasEnded) {
    const auto program = [] {
        for (int note = 0; note < 11; ++note) {
            // Eleven falling tones, from 1000 Hz down to 500 Hz, each 64 units long.
            play_tone(static_cast<std::int16_t>(1000 - 50 * note), 2);
        }
        end_program();
    };
    ASSERT_TRUE(run_to_end(program));
    const auto log = headless.tone_log();
    ASSERT_EQ(log.size(), 11u);
    EXPECT_GE(headless.now_units(), log.back().start_unit + 64);
    EXPECT_EQ(machine().speaker_frequency_hz(), 0);
    EXPECT_EQ(exit_status, 0);
}

void read_with_f1_pending() {
    trap_key(trap_key_f1, [] {
        // past_wait is set only after read_number has returned and its result is stored, so true
        // here proves that order.
        trace->entry_stored_before_handler = trace->past_wait;
        trace->handler_runs.fetch_add(1);
        end_program();
    });
    trace->entry = read_number("Value");
    trace->past_wait = true;
    check_point();
    trace->error_code = -1;  // the statement after the check point must not run
}

TEST_F(RuntimeProgramTest, F1WhileReadNumberWaitsActsOnlyAfterEnterAtTheNextCheckPoint) {
    // F1 comes first and the digits after it, so an entry of 42 shows that the pending trap
    // neither cut the input short nor lost a digit.
    headless.schedule_key(1, f1);
    headless.schedule_key(2, {'4', 0x05});
    headless.schedule_key(3, {'2', 0x03});
    headless.schedule_key(4, enter);
    ASSERT_TRUE(run_to_end(read_with_f1_pending));
    EXPECT_EQ(trace->handler_runs.load(), 1);
    EXPECT_TRUE(trace->entry_stored_before_handler);
    EXPECT_EQ(trace->entry, 42);
    EXPECT_EQ(trace->error_code.load(), 0);
}

void pause_with_f1_trapped() {
    trap_key(trap_key_f1, [] {
        trace->handler_unit = host().now_units();
        trace->handler_runs.fetch_add(1);
        end_program();
    });
    pause(1);  // 18 ticks
    trace->past_wait = true;
}

TEST_F(RuntimeProgramTest, F1DuringAPauseActsAtTheNextClockTick) {
    // Unit 100 lies in the fourth tick of a pause of 18 ticks, or 576 units. With 32 units to the
    // tick, the handler must run between units 100 and 132.
    constexpr std::uint64_t press_unit = 100;
    headless.schedule_key(press_unit, f1);
    ASSERT_TRUE(run_to_end(pause_with_f1_trapped));
    EXPECT_EQ(trace->handler_runs.load(), 1);
    EXPECT_FALSE(trace->past_wait);
    EXPECT_GE(trace->handler_unit.load(), press_unit);
    EXPECT_LE(trace->handler_unit.load(), press_unit + units_per_tick);
}

// Ending from outside: the quit request reaches the program wherever it is.
class QuitTest : public RuntimeProgramTest {
protected:
    // Starts `program`, waits until it is inside its wait (`inside` holds), asks it to quit
    // and expects it to end at once with status 0 and without going past the wait.
    void expect_quit_ends(void (*program)(), const std::function<bool()>& inside) {
        ProgramRun run(headless, program);
        ASSERT_TRUE(wait_for_condition(inside)) << "the program never reached its wait";
        machine().request_quit();
        ASSERT_TRUE(run.wait_until_finished(run_timeout_ms));
        EXPECT_EQ(run.exit_status(), 0);
        // Still false, so the wait was abandoned rather than completed.
        EXPECT_FALSE(trace->past_wait);
        EXPECT_EQ(machine().speaker_frequency_hz(), 0);
    }
};

TEST_F(QuitTest, EndsAMenusPollingLoop) {
    expect_quit_ends(poll_forever, [] { return trace->in_loop.load(); });
    // Quitting ends the loop without going through the F1 handler.
    EXPECT_EQ(trace->handler_runs.load(), 0);
}

TEST_F(QuitTest, EndsAWaitForAKeyStroke) {
    expect_quit_ends(
        [] {
            // Set just before the wait, so the quit may arrive slightly before or during it; the
            // program has to end either way.
            trace->in_loop = true;
            wait_key_stroke();
            trace->past_wait = true;
        },
        [] { return trace->in_loop.load(); });
}

TEST_F(QuitTest, EndsAWaitOnTheClock) {
    expect_quit_ends(
        [] {
            for (;;) {
                // The loop has no exit of its own; this call is what leaves it once a quit has
                // been requested.
                throw_if_quit();
                host().wait_for_time(host().now_units() + 1'000'000'000);
            }
        },
        [this] { return headless.now_units() > 1000; });
}

TEST_F(QuitTest, EndsALongPause) {
    expect_quit_ends(
        [] {
            // At about 18 ticks for each unit of pause, the 1000 tone units awaited below are only
            // some 31 ticks, so the quit comes near the beginning.
            pause(86400);
            trace->past_wait = true;
        },
        [this] { return headless.now_units() > 1000; });
}

TEST_F(QuitTest, EndsAWaitForRoomInAFullToneQueueAndSilencesTheSpeakerAtOnce) {
    expect_quit_ends(
        [] {
            // Tones so long that the virtual clock cannot run the queue down before the
            // quit arrives, however slowly the test thread is scheduled.
            for (int tone = 0; tone < 40; ++tone) {
                // One tone sounds and 32 wait, so the 34th call has to wait for room and past_wait
                // stays out of reach.
                play_tone(440, 1'000'000);
            }
            trace->past_wait = true;
        },
        [this] { return machine().speaker_frequency_hz() == 440 && headless.now_units() > 1000; });
}

TEST_F(QuitTest, RequestedBeforeTheStartEndsTheProgramBeforeItsFirstStatement) {
    HeadlessHost fresh;
    fresh.machine().request_quit();
    static bool started;
    started = false;
    // Called directly, without a ProgramRun: the request made beforehand must still count when run
    // begins.
    EXPECT_EQ(fresh.machine().run(fresh, [] { started = true; }), 0);
    EXPECT_FALSE(started);
}

}  // namespace
}  // namespace quorvale
