// Random sequences of console operations with random arguments. After every operation the
// console must hold its invariants: the cursor on the screen, a pending scroll only at row 24
// column 1, row 25 never moved by a scroll, and a refused call changing nothing but what the
// rules allow (set_colors keeps a valid foreground it applied before refusing the background).
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "../tests/support/fuzzing_machine.hpp"
#include "device/host_contract.hpp"
#include "device/run_time_error.hpp"
#include "device/screen_memory.hpp"
#include "device/text_console.hpp"
#include "platform/source_location.hpp"

namespace quorvale {
namespace {

using test_support::reset_text_screen;

// Once the data runs out, each further read gives 0, so an operation cut off in the middle of its
// arguments still runs, with zeros for the rest.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return position_ >= size_; }
    std::uint8_t byte() { return empty() ? 0 : data_[position_++]; }
    std::int16_t word() { return static_cast<std::int16_t>(byte() | (byte() << 8)); }
    // Mostly small values near the valid ranges, sometimes any 16-bit value.
    std::int16_t argument() {
        // One byte picks the form. With the top bit set, the next two bytes make any 16-bit value;
        // otherwise the low six bits less 4 give -4 to 59, so 0x1D becomes 25 and 0x00 becomes -4,
        // just outside the range of a row.
        const std::uint8_t choice = byte();
        return (choice & 0x80) ? word() : static_cast<std::int16_t>(static_cast<int>(choice & 0x3F) - 4);
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// The console state and the screen cells at one moment, held as plain copies so that a later
// operation cannot change them and two snapshots can be compared.
struct Snapshot {
    TextConsole console;
    std::array<std::uint16_t, text_columns * text_rows> cells;

    static Snapshot take() {
        Snapshot snapshot{text_console(), {}};
        // The live cells are atomics, so they are loaded one by one into ordinary integers.
        for (std::size_t index = 0; index < snapshot.cells.size(); ++index) {
            snapshot.cells[index] = screen_memory().cells[index].load(std::memory_order_relaxed);
        }
        return snapshot;
    }
};

bool same_console(const TextConsole& left, const TextConsole& right) {
    return left.cursor_row == right.cursor_row && left.cursor_column == right.cursor_column &&
           left.scroll_pending == right.scroll_pending && left.foreground == right.foreground &&
           left.blink == right.blink && left.background == right.background;
}

// The default argument is evaluated at each call, so the line printed is that of the failed check
// and not one in here.
void require(bool condition, SourceLocation where = SourceLocation::current()) {
    if (!condition) {
        std::fprintf(stderr, "text_console_fuzz: check at line %u failed\n", static_cast<unsigned>(where.line()));
        std::abort();
    }
}

bool row_unchanged(const Snapshot& before, const Snapshot& after, int row, int from_column = 1) {
    for (int column = from_column; column <= text_columns; ++column) {
        // Rows and columns count from 1 and cells from 0, row after row: row 25, column 1 is cell
        // 24 * text_columns.
        const std::size_t index = (row - 1) * text_columns + (column - 1);
        if (before.cells[index] != after.cells[index]) {
            return false;
        }
    }
    return true;
}

void check_invariants(const Snapshot& after) {
    require(after.console.cursor_row >= 1 && after.console.cursor_row <= text_rows);
    require(after.console.cursor_column >= 1 && after.console.cursor_column <= text_columns);
    require(!after.console.scroll_pending || (after.console.cursor_row == 24 && after.console.cursor_column == 1));
    // Blink is a flag of its own, so the stored foreground stays within 0 to 15 even after a
    // blinking colour is set.
    require(after.console.foreground <= 15 && after.console.background <= 7);
    // The screen memory holds a second copy of the cursor position, which must agree with the
    // console's after each operation.
    require(screen_memory().cursor_row.load() == after.console.cursor_row);
    require(screen_memory().cursor_column.load() == after.console.cursor_column);
}

}  // namespace
}  // namespace quorvale

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvale;
    test_support::fuzzing_machine();
    // Each input starts from a reset screen, so that a failure depends on its own bytes and not on
    // the inputs run before it.
    reset_text_screen();
    Input input(data, size);
    // Each pass takes at least the operation byte, so the loop ends with the data.
    while (!input.empty()) {
        const Snapshot before = Snapshot::take();
        const std::uint8_t operation = input.byte() % 6;
        bool refused = false;
        // Declared outside the try block because the check after a refusal needs the foreground
        // that was asked for.
        std::optional<std::int16_t> foreground;
        bool text_on_row_25 = false;
        const int first_column = before.console.cursor_column;
        try {
            switch (operation) {
                case 0: {
                    const std::int16_t row = input.argument();
                    const std::int16_t column = input.argument();
                    locate(row, column);
                    break;
                }
                case 1: {
                    const std::uint8_t which = input.byte();
                    // Bits 0 and 1 decide separately whether each colour is given, so a call with
                    // neither is tried as well.
                    if (which & 1) {
                        foreground = input.argument();
                    }
                    std::optional<std::int16_t> background;
                    if (which & 2) {
                        background = input.argument();
                    }
                    set_colors(foreground, background);
                    break;
                }
                case 2:
                case 3: {
                    // Up to 199 bytes of any value, control codes included.
                    std::string text(input.byte() % 200, '\0');
                    for (char& byte : text) {
                        byte = static_cast<char>(input.byte());
                    }
                    // Taken from the state before the call, since printing moves the cursor.
                    text_on_row_25 = before.console.cursor_row == 25;
                    if (operation == 2) {
                        print_text(text);
                    } else {
                        print_line(text);
                    }
                    break;
                }
                case 4:
                    clear_screen();
                    break;
                default:
                    line_end();
                    break;
            }
        } catch (const RunTimeError& error) {
            require(error.code == error_illegal_function_call);
            // Only locate and set_colors may refuse their arguments; an error raised by printing,
            // clearing or ending a line fails here.
            require(operation == 0 || operation == 1);
            refused = true;
        }
        const Snapshot after = Snapshot::take();
        check_invariants(after);
        if (refused) {
            // Nothing changed, except a valid foreground applied before the background was refused.
            require(before.cells == after.cells);
            TextConsole expected = before.console;
            // A foreground of 20 is expected as colour 4 with blink on. One outside 0 to 31 must
            // leave the old colours in place.
            if (operation == 1 && foreground && *foreground >= 0 && *foreground <= 31) {
                expected.foreground = static_cast<std::uint8_t>(*foreground & 15);
                expected.blink = *foreground >= 16;
            }
            require(same_console(expected, after.console));
        }
        if (operation == 4) {
            continue;  // a clear blanks row 25 too
        }
        // Row 25 is written only by text printed on it, from the cursor onwards; a scroll never moves it.
        if (text_on_row_25) {
            // With the cursor at column 10 before the call, columns 1 to 9 must keep their cells.
            for (int column = 1; column < first_column; ++column) {
                const std::size_t index = (25 - 1) * text_columns + (column - 1);
                require(before.cells[index] == after.cells[index]);
            }
        } else {
            require(row_unchanged(before, after, 25));
        }
    }
    return 0;
}
