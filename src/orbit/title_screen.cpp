/*
 * Builds the title picture in layers, then redraws its frame until a key arrives. The order
 * matters: the text goes up before the note border, whose last line end scrolls both up one row,
 * and the frame follows that scroll. Colours and note glyphs are drawn from the shared random
 * generator at the moment of use.
 */
#include "orbit/title_screen.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "device/keyboard.hpp"
#include "device/runtime.hpp"
#include "device/screen_memory.hpp"
#include "device/text_console.hpp"
#include "orbit/chimes.hpp"
#include "orbit/random_source.hpp"
#include "orbit/text_lines.hpp"

namespace quorvale {

namespace {

// Rows and columns as given to locate: the note border's last line end scrolls the screen
// up by one row, so the finished picture shows each line one row higher.
constexpr std::array<TextLine, 4> title_lines = {{
    {7, 21, "Quorvale!"},
    {10, 30, "by:   Vexmoor"},
    {15, 29, "demos@vexmoor.example"},
    {18, 30, "Hit any key to start"},
}};

constexpr char eighth_note = 13;
constexpr std::string_view frame_horizontal = "\xCD";
constexpr std::string_view frame_vertical = "\xBA";
constexpr std::string_view frame_top_left = "\xC9";
constexpr std::string_view frame_top_right = "\xBB";
constexpr std::string_view frame_bottom_left = "\xC8";
constexpr std::string_view frame_bottom_right = "\xBC";

// Unlike the rows of title_lines, these are final screen rows. The text located at rows 7 to 18
// ends up on rows 6 to 17, inside the frame's interior of rows 5 to 18.
constexpr std::int16_t frame_top_row = 4;
constexpr std::int16_t frame_bottom_row = 19;
constexpr std::int16_t frame_left_column = 8;
constexpr std::int16_t frame_right_column = 73;

// One note of the border: a new colour first, then a new glyph, ♪ or ♫.
void draw_note(std::int16_t row, std::int16_t column) {
    check_point();
    // The colour takes its random number before the glyph does; swapping the two would change the
    // picture a given seed produces.
    set_colors(random_bright_color());
    check_point();
    locate(row, column);
    check_point();
    const Real u = random_unit();
    // u stays below 1, so the floor is 0 or 1 with equal chance: u = 0.7 gives 1.4, floor 1 and
    // character 14, while u = 0.3 gives character 13.
    const char note = static_cast<char>(eighth_note + round_to_int64(floor(2 * u)));
    print_line(std::string_view(&note, 1));
}

void draw_band_rows(std::int16_t first_row, std::int16_t last_row) {
    for (std::int16_t row = first_row; row <= last_row; ++row) {
        for (std::int16_t column = 1; column <= text_columns; ++column) {
            draw_note(row, column);
        }
    }
}

}  // namespace

void show_title_screen() {
    check_point();
    clear_screen();
    for (const TextLine& line : title_lines) {
        show_line(line);
    }
    check_point();
    draw_note_border();
    check_point();
    rising_chime();
    for (;;) {
        check_point();
        draw_frame();
        check_point();
        // The poll follows a whole draw_frame, so the frame is complete at least once even if a
        // key is already waiting.
        if (!poll_key().empty()) {
            return;  // the key that ends the title screen is dropped
        }
    }
}

void draw_note_border() {
    draw_band_rows(2, 3);
    // The sides fill the rows between the two bands, four columns at each edge, which leaves
    // columns 5 to 76 for the text and frame.
    for (std::int16_t row = 4; row <= 21; ++row) {
        for (std::int16_t column = 1; column <= 4; ++column) {
            draw_note(row, column);
        }
        for (std::int16_t column = 77; column <= 80; ++column) {
            draw_note(row, column);
        }
    }
    // The bottom band must stay last: notes drawn after its scroll would sit one row too low
    // against the rest.
    draw_band_rows(22, 23);
}

void draw_frame() {
    // Top and bottom edges share one new colour per column; the corner columns are left to the
    // loop over corners.
    for (std::int16_t column = frame_left_column + 1; column <= frame_right_column - 1; ++column) {
        check_point();
        set_colors(random_bright_color());
        check_point();
        locate(frame_top_row, column);
        check_point();
        print_line(frame_horizontal);
        check_point();
        locate(frame_bottom_row, column);
        check_point();
        print_line(frame_horizontal);
    }
    // The corners keep the colour of the last column.
    struct Corner {
        std::int16_t row;
        std::int16_t column;
        std::string_view glyph;
    };
    constexpr std::array<Corner, 4> corners = {{
        {frame_top_row, frame_left_column, frame_top_left},
        {frame_bottom_row, frame_left_column, frame_bottom_left},
        {frame_top_row, frame_right_column, frame_top_right},
        {frame_bottom_row, frame_right_column, frame_bottom_right},
    }};
    for (const Corner& corner : corners) {
        check_point();
        locate(corner.row, corner.column);
        check_point();
        print_line(corner.glyph);
    }
    // Both sides of a row share one new colour, and rows 4 and 19 are skipped so that the corners
    // are not overwritten.
    for (std::int16_t row = frame_top_row + 1; row <= frame_bottom_row - 1; ++row) {
        check_point();
        set_colors(random_bright_color());
        check_point();
        locate(row, frame_left_column);
        check_point();
        print_line(frame_vertical);
        check_point();
        locate(row, frame_right_column);
        check_point();
        print_line(frame_vertical);
    }
}

}  // namespace quorvale
