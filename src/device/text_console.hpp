#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/source_location.hpp"

namespace quorvale {

// The 80 x 25 character screen. Cells live in screen_memory(); this is the console's own state.
struct TextConsole {
    int cursor_row = 1;     // 1-25
    int cursor_column = 1;  // 1-80
    bool scroll_pending = false;
    std::uint8_t foreground = 7;  // 0-15
    bool blink = false;
    std::uint8_t background = 0;  // 0-7
};

// The bound machine's console.
TextConsole& text_console();

// The PC attribute byte of the current colours.
std::uint8_t current_attribute();

// Clears the screen in whatever mode is active (graphics: every pixel colour 0).
void clear_screen();
// Row 1-25, column 1-80, else run-time error 5. Drops a pending scroll.
void locate(std::int16_t row, std::int16_t column, SourceLocation where = SourceLocation::current());
// Either may be omitted. In text mode: foreground 0-31 (16-31 blink), background 0-15
// (taken mod 8), else error 5. In graphics mode the rules of the graphics surface apply.
void set_colors(std::optional<std::int16_t> foreground, std::optional<std::int16_t> background = std::nullopt,
                SourceLocation where = SourceLocation::current());
// Writes the bytes as code-page-437 glyphs, with the fit rule, the column-80 wrap and the
// pending scroll.
void print_text(std::string_view text);
// print_text, then line_end.
void print_line(std::string_view text);
// Performs a pending scroll, then moves to column 1 of the next row, scrolling rows 1-24
// when that would be row 25.
void line_end();
// Writes one byte at the cursor as print_text does, without the fit rule (numeric entry).
void write_byte(std::uint8_t code);
// Numeric entry's erase: performs a pending scroll, moves the cursor back one cell (from
// column 1 to column 80 of the row above, never back from row 1 column 1), blanks that cell
// in the current colours and leaves the cursor on it.
void erase_previous_cell();

// Start-up state of the console (colours 7 on 0, cursor at 1,1, no scroll pending). A mode
// change resets the console to the same state.
void reset_text_console();

}  // namespace quorvale
