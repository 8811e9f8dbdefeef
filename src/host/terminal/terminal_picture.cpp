/*
 * Turns the emulated screen into terminal output in three ways: text cells, block or braille
 * glyphs, and sixel images. Each writer keeps a copy of what it last sent and appends only the
 * differences to the caller's string, returning false when there is nothing to send. Clearing
 * valid_, as a change of size or place does, makes the next write clear the terminal and start
 * afresh. Colours go from palette value to RGB; the two glyph writers then pick the nearest of the
 * terminal's sixteen colours, while sixel defines its colours exactly.
 */
#include "host/terminal/terminal_picture.hpp"

#include <algorithm>
#include <limits>

#include "host/common/code_page_437.hpp"
#include "host/common/screen_renderer.hpp"

namespace quorvale {

namespace {

// A PC colour number (bits blue 1, green 2, red 4, bright 8) in the terminal's order (red 1,
// green 2, blue 4, bright 8).
int terminal_order(int colour_number) {
    // Swaps bits 0 and 2 and keeps the other two: PC red, 4, becomes 1, and PC 6 becomes 3.
    return ((colour_number & 1) << 2) | (colour_number & 2) | ((colour_number & 4) >> 2) | (colour_number & 8);
}

// Sum of the squared differences of the three low bytes; the top byte is ignored. The largest
// result is 3 * 255 * 255 = 195,075, well inside an int.
int distance(std::uint32_t first, std::uint32_t second) {
    int total = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int difference = static_cast<int>((first >> shift) & 0xFF) - static_cast<int>((second >> shift) & 0xFF);
        total += difference * difference;
    }
    return total;
}

void append_number(std::string& out, int number) {
    out += std::to_string(number);
}

// SGR for a PC text attribute through the palette.
void append_attribute(std::string& out, std::uint8_t attribute, const std::array<std::uint8_t, 16>& palette) {
    const int foreground = terminal_colour_of_palette_value(palette[attribute & 0x0F]);
    // Bit 7 is blink, so only three bits remain for the background, which comes from the first
    // eight palette entries.
    const int background = terminal_colour_of_palette_value(palette[(attribute >> 4) & 0x07]);
    // The leading 0 resets blink and colours left by the previous attribute, so each sequence is
    // complete by itself.
    out += "\x1b[0;";
    if ((attribute & 0x80) != 0) {
        out += "5;";
    }
    // SGR numbers the bright colours in a separate range: terminal colour 4 is 34, while 11 is 90
    // + 11 - 8 = 93.
    append_number(out, foreground < 8 ? 30 + foreground : 90 + foreground - 8);
    out += ';';
    append_number(out, background < 8 ? 40 + background : 100 + background - 8);
    out += 'm';
}

void append_glyph(std::string& out, std::uint8_t code) {
    // Code 0 becomes a space, which overwrites the old glyph and moves the cursor on by one
    // column, as the caller's position tracking expects.
    append_utf8(out, code == 0 ? U' ' : static_cast<char32_t>(code_page_437_unicode[code]));
}

// Takes one copy, so that a single write uses the same sixteen values throughout even if the
// palette is changed meanwhile.
std::array<std::uint8_t, 16> palette_of(const ScreenMemory& screen) {
    std::array<std::uint8_t, 16> palette{};
    for (std::size_t index = 0; index < palette.size(); ++index) {
        palette[index] = screen.palette[index].load(std::memory_order_relaxed);
    }
    return palette;
}

// The bit of braille dot (column 0-1, row 0-3) in U+2800's block.
constexpr std::array<std::array<std::uint8_t, 4>, 2> braille_bits = {
    {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}}};

// The upper and lower half of a half-block cell, and the glyphs of the four ways to light
// them (all four in code page 437, so in every console font).
constexpr std::array<std::uint8_t, 2> half_block_bits = {0x01, 0x02};
// Indexed by the two half bits: 1 lights the upper half, 2 the lower, 3 the full block.
constexpr std::array<char32_t, 4> half_block_glyphs = {U' ', U'\u2580', U'\u2584', U'\u2588'};

}  // namespace

int terminal_colour_of_palette_value(std::uint8_t palette_value) {
    const std::uint32_t wanted = palette_value_to_argb(palette_value);
    int best = 0;
    int best_distance = std::numeric_limits<int>::max();
    for (int colour = 0; colour < 16; ++colour) {
        const int here = distance(wanted, palette_value_to_argb(default_palette[colour]));
        // The strict comparison keeps the lower colour number on a tie. The search runs in PC
        // numbering, and only its result is converted.
        if (here < best_distance) {
            best_distance = here;
            best = colour;
        }
    }
    return terminal_order(best);
}

void append_cursor_move(std::string& out, int row, int column) {
    out += "\x1b[";
    append_number(out, row);
    out += ';';
    append_number(out, column);
    out += 'H';
}

// ---------------------------------------------------------------------------------------

void TextScreenWriter::resize(int columns, int rows) {
    // On a terminal of 120 x 43 the screen starts at column (120 - 80) / 2 + 1 = 21 and row (43 -
    // 25) / 2 + 1 = 10. A terminal smaller than the screen gives 1.
    first_row_ = std::max(1, (rows - text_rows) / 2 + 1);
    first_column_ = std::max(1, (columns - text_columns) / 2 + 1);
    valid_ = false;
}

bool TextScreenWriter::write(const ScreenMemory& screen, std::string& out) {
    const std::size_t start = out.size();
    const std::array<std::uint8_t, 16> palette = palette_of(screen);
    // A palette change alters colours without altering any cell value, so the comparison of cells
    // would miss it; everything is redrawn instead.
    const bool whole = !valid_ || palette != palette_;
    if (whole) {
        out += "\x1b[?25l\x1b[0m\x1b[2J";
    } else if (cursor_visible_) {
        out += "\x1b[?25l";  // no cursor flying over the cells while they change
    }
    // Where the terminal's cursor stands and which attribute is set, in screen coordinates. -1
    // matches no cell, so the first cell written sends both.
    int at_row = -1;
    int at_column = -1;
    int attribute_set = -1;
    bool wrote_cells = false;
    for (int row = 1; row <= text_rows; ++row) {
        for (int column = 1; column <= text_columns; ++column) {
            const std::uint16_t cell = screen.load_cell(row, column);
            std::uint16_t& shown = shown_[(row - 1) * text_columns + (column - 1)];
            if (!whole && cell == shown) {
                continue;
            }
            shown = cell;
            // Neighbouring changed cells in a row need no move. After the last column at_column is
            // one past it, so the next row begins with an explicit move and does not rely on the
            // terminal wrapping.
            if (row != at_row || column != at_column) {
                append_cursor_move(out, first_row_ + row - 1, first_column_ + column - 1);
            }
            // The high byte of a cell is its attribute, the low byte its character code.
            const int attribute = cell >> 8;
            if (attribute != attribute_set) {
                append_attribute(out, static_cast<std::uint8_t>(attribute), palette);
                attribute_set = attribute;
            }
            append_glyph(out, static_cast<std::uint8_t>(cell & 0xFF));
            at_row = row;
            at_column = column + 1;
            wrote_cells = true;
        }
    }
    const int cursor_row = screen.cursor_row.load(std::memory_order_relaxed);
    const int cursor_column = screen.cursor_column.load(std::memory_order_relaxed);
    const bool cursor_visible = screen.cursor_visible.load(std::memory_order_relaxed);
    const bool cursor_changed =
        cursor_row != cursor_row_ || cursor_column != cursor_column_ || cursor_visible != cursor_visible_;
    if (!whole && !wrote_cells && !cursor_changed) {
        // Takes back the sequence that hid the cursor, so an unchanged screen adds nothing to the
        // output.
        out.resize(start);
        return false;
    }
    if (attribute_set >= 0) {
        out += "\x1b[0m";
    }
    if (cursor_visible) {
        // The cursor is held inside the text area for display, but the values kept below are the
        // unclamped ones, so they compare correctly with the next reading.
        append_cursor_move(out, first_row_ + std::clamp(cursor_row, 1, text_rows) - 1,
                           first_column_ + std::clamp(cursor_column, 1, text_columns) - 1);
        out += "\x1b[?25h";
    }
    cursor_row_ = cursor_row;
    cursor_column_ = cursor_column;
    cursor_visible_ = cursor_visible;
    palette_ = palette;
    valid_ = true;
    return true;
}

// ---------------------------------------------------------------------------------------

BrailleLayout braille_layout(int columns, int rows, int cell_width, int cell_height) {
    if (cell_width <= 0 || cell_height <= 0) {
        cell_width = 1;
        cell_height = 2;
    }
    BrailleLayout layout;
    // The widest area that fits, then as tall as 4:3 makes it; if that is too tall, the
    // tallest, as wide as 4:3 makes it.
    layout.columns = std::max(1, columns);
    // Adding half the divisor rounds to the nearest row. For 80 x 25 cells of 8 x 16 pixels this
    // gives (1920 + 32) / 64 = 30 rows, which is too tall; the branch below then gives 25 rows and
    // (1600 + 12) / 24 = 67 columns, starting at column 7.
    layout.rows = (layout.columns * cell_width * 3 + 2 * cell_height) / (4 * cell_height);
    if (layout.rows > rows) {
        layout.rows = std::max(1, rows);
        layout.columns = std::max(1, (layout.rows * cell_height * 4 + (3 * cell_width) / 2) / (3 * cell_width));
    }
    // A very narrow area can round to no rows; BrailleWriter needs at least one cell to put pixels
    // in.
    layout.rows = std::max(1, layout.rows);
    layout.first_row = (rows - layout.rows) / 2 + 1;
    layout.first_column = (columns - layout.columns) / 2 + 1;
    return layout;
}

void BrailleWriter::use_half_blocks(bool half_blocks) {
    half_blocks_ = half_blocks;
    // The same dot bits stand for different glyphs in the two modes, so the cells already shown
    // cannot be compared with new ones.
    valid_ = false;
}

void BrailleWriter::resize(int columns, int rows, int cell_width, int cell_height) {
    layout_ = braille_layout(columns, rows, cell_width, cell_height);
    valid_ = false;
}

bool BrailleWriter::write(const ScreenMemory& screen, std::string& out) {
    // resize must have run before the first write, as the default layout has no cells. The frame
    // is built in three passes: collect dots and colour counts, choose a colour for each lit cell,
    // then send the cells that differ.
    const std::size_t cell_count = static_cast<std::size_t>(layout_.columns) * layout_.rows;
    cells_.assign(cell_count, 0);
    counts_.assign(cell_count * 16, 0);
    const int dots_across = half_blocks_ ? 1 : 2;
    const int dots_down = half_blocks_ ? 2 : 4;
    const int dot_columns = dots_across * layout_.columns;
    const int dot_rows = dots_down * layout_.rows;
    for (int y = 0; y < graphics_height; ++y) {
        const int dot_y = y * dot_rows / graphics_height;
        const std::size_t row_base = static_cast<std::size_t>(dot_y / dots_down) * layout_.columns;
        for (int x = 0; x < graphics_width; ++x) {
            const std::uint8_t colour = screen.pixels[y * graphics_width + x].load(std::memory_order_relaxed) & 0x0F;
            // Colour 0 is the background: it lights no dot and gets no vote on the cell's colour.
            if (colour == 0) {
                continue;
            }
            // With a layout of 67 x 25, pixel (320, 240) is dot (67, 50) of 134 x 100. That is
            // cell column 33, row 12, and within the cell dot column 1, row 2, whose bit is 0x20.
            const int dot_x = x * dot_columns / graphics_width;
            const std::size_t cell = row_base + dot_x / dots_across;
            cells_[cell] |= half_blocks_ ? half_block_bits[dot_y % 2] : braille_bits[dot_x % 2][dot_y % 4];
            ++counts_[cell * 16 + colour];
        }
    }
    for (std::size_t cell = 0; cell < cell_count; ++cell) {
        // A dark cell keeps the value 0, with no colour in its high byte, so it compares equal to
        // a cleared cell.
        if (cells_[cell] == 0) {
            continue;
        }
        int best = 1;
        // On a tie the lower colour number wins.
        for (int colour = 2; colour < 16; ++colour) {
            if (counts_[cell * 16 + colour] > counts_[cell * 16 + best]) {
                best = colour;
            }
        }
        cells_[cell] |= static_cast<std::uint16_t>(best << 8);
    }
    const std::size_t start = out.size();
    // The size test also guards the indexing of shown_, which has to match the new cell count
    // before cells are compared.
    const bool whole = !valid_ || shown_.size() != cell_count;
    if (whole) {
        out += "\x1b[?25l\x1b[0;40m\x1b[2J";
        shown_.assign(cell_count, 0);
    }
    const std::array<std::uint8_t, 16> palette = palette_of(screen);
    int colour_set = -1;
    bool wrote = false;
    int at = -1;
    for (std::size_t cell = 0; cell < cell_count; ++cell) {
        // After a clear, shown_ is all zero and the terminal is blank, so dark cells are skipped
        // even on a full write.
        if (cells_[cell] == shown_[cell] && !(whole && cells_[cell] != 0)) {
            continue;
        }
        shown_[cell] = cells_[cell];
        const int row = static_cast<int>(cell / layout_.columns);
        const int column = static_cast<int>(cell % layout_.columns);
        // The position is a running cell index, in which the end of one row equals the start of
        // the next. The test for column 0 forces a move there, as the picture may be narrower than
        // the terminal.
        if (static_cast<int>(cell) != at || column == 0) {
            append_cursor_move(out, layout_.first_row + row, layout_.first_column + column);
        }
        const int colour = cells_[cell] >> 8;
        if (colour != colour_set) {
            const int terminal = terminal_colour_of_palette_value(palette[colour]);
            out += "\x1b[0;";
            append_number(out, terminal < 8 ? 30 + terminal : 90 + terminal - 8);
            out += ";40m";
            colour_set = colour;
        }
        const std::uint8_t dots = cells_[cell] & 0xFF;
        append_utf8(out, half_blocks_ ? half_block_glyphs[dots & 3]
                         : dots == 0  ? U' '
                                      : static_cast<char32_t>(0x2800 + dots));
        at = static_cast<int>(cell) + 1;
        wrote = true;
    }
    if (!whole && !wrote) {
        out.resize(start);
        return false;
    }
    out += "\x1b[0m";
    valid_ = true;
    return true;
}

// ---------------------------------------------------------------------------------------

void SixelWriter::place(int first_row, int first_column) {
    first_row_ = std::max(1, first_row);
    first_column_ = std::max(1, first_column);
    valid_ = false;
}

// Marks the changed pixels first, then encodes only those. shown_ already holds the new picture
// when the encoding loops read it, and changed_ says which pixels of it to send.
bool SixelWriter::write(const ScreenMemory& screen, std::string& out) {
    const bool whole = !valid_;
    bool any = false;
    std::array<bool, 16> used{};
    for (int index = 0; index < graphics_width * graphics_height; ++index) {
        const std::uint8_t colour = screen.pixels[index].load(std::memory_order_relaxed) & 0x0F;
        const bool changed = whole || colour != shown_[index];
        changed_[index] = changed ? 1 : 0;
        if (changed) {
            shown_[index] = colour;
            // Colour 0 counts as used too: unset pixels keep what is there, so a pixel that turned
            // black has to be painted.
            used[colour] = true;
            any = true;
        }
    }
    if (!any) {
        return false;
    }
    if (whole) {
        out += "\x1b[?25l\x1b[0m\x1b[2J";
    }
    // The image is placed from the same top left corner on each write, so changed pixels keep
    // their coordinates.
    append_cursor_move(out, first_row_, first_column_);
    // DCS P1 ; P2 q: aspect 1:1, and P2 = 1: pixels that are not set keep what is there.
    out += "\x1bP0;1;0q";
    const std::array<std::uint8_t, 16> palette = palette_of(screen);
    for (int colour = 0; colour < 16; ++colour) {
        if (!used[colour]) {
            continue;
        }
        // The colour number serves as the sixel register. Components are sent as percentages,
        // rounded to nearest: 170 gives (17000 + 127) / 255 = 67.
        const std::uint32_t argb = palette_value_to_argb(palette[colour]);
        out += '#';
        append_number(out, colour);
        out += ";2";
        for (const int shift : {16, 8, 0}) {
            out += ';';
            append_number(out, static_cast<int>((((argb >> shift) & 0xFF) * 100 + 127) / 255));
        }
    }
    std::vector<std::uint8_t> sixels(graphics_width);
    // Line feeds owed for bands passed so far, sent only once a later band has something to draw.
    // If only bands 0 and 3 changed, three '-' come before band 3, and no empty bands trail the
    // image.
    int pending_bands = 0;
    for (int band = 0; band * 6 < graphics_height; ++band) {
        bool first_in_band = true;
        for (int colour = 0; colour < 16; ++colour) {
            if (!used[colour]) {
                continue;
            }
            int last = -1;
            for (int x = 0; x < graphics_width; ++x) {
                std::uint8_t bits = 0;
                // A band is six pixel lines high; the second condition keeps the last band inside
                // the picture when the height is not a multiple of six.
                for (int line = 0; line < 6 && band * 6 + line < graphics_height; ++line) {
                    const int index = (band * 6 + line) * graphics_width + x;
                    if (changed_[index] != 0 && shown_[index] == colour) {
                        bits |= static_cast<std::uint8_t>(1 << line);
                    }
                }
                sixels[x] = bits;
                if (bits != 0) {
                    last = x;
                }
            }
            // This colour has no changed pixel in the band. Otherwise last is its rightmost one,
            // and the blank columns after it are not sent.
            if (last < 0) {
                continue;
            }
            for (; pending_bands > 0; --pending_bands) {
                out += '-';
            }
            // '$' returns to the left edge of the same band, so the next colour is laid over the
            // one before.
            if (!first_in_band) {
                out += '$';
            }
            first_in_band = false;
            out += '#';
            append_number(out, colour);
            for (int x = 0; x <= last;) {
                int run = 1;
                while (x + run <= last && sixels[x + run] == sixels[x]) {
                    ++run;
                }
                // Six bits become a printable character from '?' (no pixels) to '~' (all six); the
                // top pixel alone is '@'.
                const char character = static_cast<char>('?' + sixels[x]);
                // A repeat such as "!4@" takes three characters, so it only saves space for runs
                // longer than three.
                if (run > 3) {
                    out += '!';
                    append_number(out, run);
                    out += character;
                } else {
                    out.append(static_cast<std::size_t>(run), character);
                }
                x += run;
            }
        }
        ++pending_bands;
    }
    // Ends the sixel string; without it the terminal would take later output as image data.
    out += "\x1b\\";
    valid_ = true;
    return true;
}

}  // namespace quorvale
