#include "device/text_console.hpp"

#include "device/graphics_surface.hpp"
#include "device/machine_state.hpp"
#include "device/run_time_error.hpp"
#include "device/screen_memory.hpp"

namespace quorvale {

TextConsole& text_console() {
    return machine_state().console;
}

namespace {

constexpr std::uint8_t blank_code = 32;
// Rows 1 to 24 scroll; row 25 stays where it is.
constexpr int last_scrolling_row = 24;
constexpr int highest_foreground = 31;
constexpr int highest_background = 15;
constexpr int blinking_foreground_base = 16;

// Every operation reaches the machine once and works on it: a store to the screen memory's
// bytes may, for all the compiler knows, change the binding, which it would otherwise load
// again after every cell.

std::uint8_t attribute_of(const TextConsole& console) {
    return static_cast<std::uint8_t>(console.foreground | (console.background << 4) | (console.blink ? 0x80 : 0));
}

// The window thread draws the cursor from screen memory, so every move goes there too.
void move_cursor(MachineState& machine, int row, int column) {
    machine.console.cursor_row = row;
    machine.console.cursor_column = column;
    machine.screen.cursor_row.store(static_cast<std::uint8_t>(row), std::memory_order_relaxed);
    machine.screen.cursor_column.store(static_cast<std::uint8_t>(column), std::memory_order_relaxed);
}

void blank_row(ScreenMemory& screen, int row, std::uint8_t attribute) {
    for (int column = 1; column <= text_columns; ++column) {
        screen.store_cell(row, column, blank_code, attribute);
    }
}

// Rows 2 to 24 move up by one; row 24 is blanked in the current colours.
void scroll_window(MachineState& machine) {
    for (int row = 1; row < last_scrolling_row; ++row) {
        for (int column = 1; column <= text_columns; ++column) {
            const std::uint16_t cell = machine.screen.load_cell(row + 1, column);
            machine.screen.store_cell(row, column, static_cast<std::uint8_t>(cell & 0xFF),
                                      static_cast<std::uint8_t>(cell >> 8));
        }
    }
    blank_row(machine.screen, last_scrolling_row, attribute_of(machine.console));
}

void perform_pending_scroll(MachineState& machine) {
    if (machine.console.scroll_pending) {
        scroll_window(machine);
        machine.console.scroll_pending = false;
        move_cursor(machine, last_scrolling_row, 1);
    }
}

void write_byte_on(MachineState& machine, std::uint8_t code) {
    perform_pending_scroll(machine);
    TextConsole& console = machine.console;
    const int row = console.cursor_row;
    const int column = console.cursor_column;
    machine.screen.store_cell(row, column, code, attribute_of(console));
    if (column < text_columns) {
        move_cursor(machine, row, column + 1);
    } else if (row < last_scrolling_row) {
        move_cursor(machine, row + 1, 1);
    } else {
        // Past the last column of row 24 or 25: the scroll waits for the next byte or line
        // end, so that a text ending in column 80 of the bottom row does not scroll yet.
        move_cursor(machine, last_scrolling_row, 1);
        console.scroll_pending = true;
    }
}

void line_end_on(MachineState& machine) {
    perform_pending_scroll(machine);
    if (machine.console.cursor_row < last_scrolling_row) {
        move_cursor(machine, machine.console.cursor_row + 1, 1);
    } else {
        scroll_window(machine);
        move_cursor(machine, last_scrolling_row, 1);
    }
}

void print_text_on(MachineState& machine, std::string_view text) {
    const std::size_t length = text.size();
    const std::size_t column =
        machine.console.scroll_pending ? 1 : static_cast<std::size_t>(machine.console.cursor_column);
    if (length <= text_columns && column + length - 1 > text_columns) {
        line_end_on(machine);
    }
    for (const char byte : text) {
        write_byte_on(machine, static_cast<std::uint8_t>(byte));
    }
}

}  // namespace

std::uint8_t current_attribute() {
    return attribute_of(text_console());
}

void clear_screen() {
    MachineState& current = machine_state();
    if (current.screen.graphics_mode_active()) {
        clear_graphics_surface();
    } else {
        const std::uint8_t attribute = attribute_of(current.console);
        for (int row = 1; row <= text_rows; ++row) {
            blank_row(current.screen, row, attribute);
        }
    }
    current.console.scroll_pending = false;
    move_cursor(current, 1, 1);
}

void locate(std::int16_t row, std::int16_t column, SourceLocation where) {
    if (row < 1 || row > text_rows || column < 1 || column > text_columns) {
        run_time_error(error_illegal_function_call, where);
    }
    MachineState& current = machine_state();
    current.console.scroll_pending = false;
    move_cursor(current, row, column);
}

void set_colors(std::optional<std::int16_t> foreground, std::optional<std::int16_t> background, SourceLocation where) {
    MachineState& current = machine_state();
    if (current.screen.graphics_mode_active()) {
        set_graphics_colors(foreground, background);
        return;
    }
    TextConsole& console = current.console;
    // The foreground is applied before the background is checked: a call with a good
    // foreground and a bad background leaves the new foreground in force.
    if (foreground) {
        if (*foreground < 0 || *foreground > highest_foreground) {
            run_time_error(error_illegal_function_call, where);
        }
        console.blink = *foreground >= blinking_foreground_base;
        console.foreground = static_cast<std::uint8_t>(*foreground % blinking_foreground_base);
    }
    if (background) {
        if (*background < 0 || *background > highest_background) {
            run_time_error(error_illegal_function_call, where);
        }
        console.background = static_cast<std::uint8_t>(*background % 8);
    }
}

void write_byte(std::uint8_t code) {
    write_byte_on(machine_state(), code);
}

void print_text(std::string_view text) {
    print_text_on(machine_state(), text);
}

void line_end() {
    line_end_on(machine_state());
}

void print_line(std::string_view text) {
    MachineState& current = machine_state();
    print_text_on(current, text);
    line_end_on(current);
}

void erase_previous_cell() {
    MachineState& current = machine_state();
    perform_pending_scroll(current);
    int row = current.console.cursor_row;
    int column = current.console.cursor_column;
    if (column > 1) {
        --column;
    } else if (row > 1) {
        --row;
        column = text_columns;
    }
    current.screen.store_cell(row, column, blank_code, attribute_of(current.console));
    move_cursor(current, row, column);
}

void reset_text_console() {
    MachineState& current = machine_state();
    current.console = {};
    move_cursor(current, 1, 1);
}

}  // namespace quorvale
