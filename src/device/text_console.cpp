#include "device/text_console.hpp"

#include "device/graphics_surface.hpp"
#include "device/machine.hpp"
#include "device/run_time_error.hpp"
#include "device/screen_memory.hpp"

namespace quorvale {

TextConsole& text_console() {
    return machine().console;
}

namespace {

constexpr std::uint8_t blank_code = 32;
// Rows 1 to 24 scroll; row 25 stays where it is.
constexpr int last_scrolling_row = 24;
constexpr int highest_foreground = 31;
constexpr int highest_background = 15;
constexpr int blinking_foreground_base = 16;

// The window thread draws the cursor from screen memory, so every move goes there too.
void move_cursor(int row, int column) {
    text_console().cursor_row = row;
    text_console().cursor_column = column;
    screen_memory().cursor_row.store(static_cast<std::uint8_t>(row), std::memory_order_relaxed);
    screen_memory().cursor_column.store(static_cast<std::uint8_t>(column), std::memory_order_relaxed);
}

void blank_row(int row, std::uint8_t attribute) {
    for (int column = 1; column <= text_columns; ++column) {
        screen_memory().store_cell(row, column, blank_code, attribute);
    }
}

// Rows 2 to 24 move up by one; row 24 is blanked in the current colours.
void scroll_window() {
    for (int row = 1; row < last_scrolling_row; ++row) {
        for (int column = 1; column <= text_columns; ++column) {
            const std::uint16_t cell = screen_memory().load_cell(row + 1, column);
            screen_memory().store_cell(row, column, static_cast<std::uint8_t>(cell & 0xFF),
                                       static_cast<std::uint8_t>(cell >> 8));
        }
    }
    blank_row(last_scrolling_row, current_attribute());
}

void perform_pending_scroll() {
    if (text_console().scroll_pending) {
        scroll_window();
        text_console().scroll_pending = false;
        move_cursor(last_scrolling_row, 1);
    }
}

}  // namespace

std::uint8_t current_attribute() {
    return static_cast<std::uint8_t>(text_console().foreground | (text_console().background << 4) |
                                     (text_console().blink ? 0x80 : 0));
}

void clear_screen() {
    if (screen_memory().graphics_mode_active()) {
        clear_graphics_surface();
    } else {
        const std::uint8_t attribute = current_attribute();
        for (int row = 1; row <= text_rows; ++row) {
            blank_row(row, attribute);
        }
    }
    text_console().scroll_pending = false;
    move_cursor(1, 1);
}

void locate(std::int16_t row, std::int16_t column, SourceLocation where) {
    if (row < 1 || row > text_rows || column < 1 || column > text_columns) {
        run_time_error(error_illegal_function_call, where);
    }
    text_console().scroll_pending = false;
    move_cursor(row, column);
}

void set_colors(std::optional<std::int16_t> foreground, std::optional<std::int16_t> background, SourceLocation where) {
    if (screen_memory().graphics_mode_active()) {
        set_graphics_colors(foreground, background);
        return;
    }
    // The foreground is applied before the background is checked: a call with a good
    // foreground and a bad background leaves the new foreground in force.
    if (foreground) {
        if (*foreground < 0 || *foreground > highest_foreground) {
            run_time_error(error_illegal_function_call, where);
        }
        text_console().blink = *foreground >= blinking_foreground_base;
        text_console().foreground = static_cast<std::uint8_t>(*foreground % blinking_foreground_base);
    }
    if (background) {
        if (*background < 0 || *background > highest_background) {
            run_time_error(error_illegal_function_call, where);
        }
        text_console().background = static_cast<std::uint8_t>(*background % 8);
    }
}

void write_byte(std::uint8_t code) {
    perform_pending_scroll();
    screen_memory().store_cell(text_console().cursor_row, text_console().cursor_column, code, current_attribute());
    if (text_console().cursor_column < text_columns) {
        move_cursor(text_console().cursor_row, text_console().cursor_column + 1);
    } else if (text_console().cursor_row < last_scrolling_row) {
        move_cursor(text_console().cursor_row + 1, 1);
    } else {
        // Past the last column of row 24 or 25: the scroll waits for the next byte or line
        // end, so that a text ending in column 80 of the bottom row does not scroll yet.
        move_cursor(last_scrolling_row, 1);
        text_console().scroll_pending = true;
    }
}

void print_text(std::string_view text) {
    const std::size_t length = text.size();
    const std::size_t column =
        text_console().scroll_pending ? 1 : static_cast<std::size_t>(text_console().cursor_column);
    if (length <= text_columns && column + length - 1 > text_columns) {
        line_end();
    }
    for (const char byte : text) {
        write_byte(static_cast<std::uint8_t>(byte));
    }
}

void line_end() {
    perform_pending_scroll();
    if (text_console().cursor_row < last_scrolling_row) {
        move_cursor(text_console().cursor_row + 1, 1);
    } else {
        scroll_window();
        move_cursor(last_scrolling_row, 1);
    }
}

void print_line(std::string_view text) {
    print_text(text);
    line_end();
}

void erase_previous_cell() {
    perform_pending_scroll();
    int row = text_console().cursor_row;
    int column = text_console().cursor_column;
    if (column > 1) {
        --column;
    } else if (row > 1) {
        --row;
        column = text_columns;
    }
    screen_memory().store_cell(row, column, blank_code, current_attribute());
    move_cursor(row, column);
}

void reset_text_console() {
    text_console() = {};
    move_cursor(1, 1);
}

}  // namespace quorvale
