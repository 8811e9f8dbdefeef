#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "device/screen_memory.hpp"

namespace quorvale {

// The terminal's colour (0-15: black, red, green, yellow, blue, magenta, cyan, white, then
// their bright forms, as SGR numbers them) that shows a 6-bit palette value: the colour
// number whose default VGA value is nearest to it, in the terminal's order.
int terminal_colour_of_palette_value(std::uint8_t palette_value);

// The text screen written to a terminal: the 80 x 25 cells centred in it, in the terminal's
// 16 colours, code page 437 as Unicode, the blink attribute as blink, the cursor at the
// program's cursor. The first write after invalidate() clears the terminal and writes every
// cell; later writes only the cells that changed since.
class TextScreenWriter {
public:
    void resize(int columns, int rows);
    void invalidate() { valid_ = false; }

    // Appends what brings the terminal to `screen` to `out`; false when nothing changed.
    bool write(const ScreenMemory& screen, std::string& out);

    // Where row 1, column 1 of the screen is on the terminal (1-based).
    int first_row() const { return first_row_; }
    int first_column() const { return first_column_; }

private:
    int first_row_ = 1;
    int first_column_ = 1;
    bool valid_ = false;
    std::array<std::uint16_t, text_columns * text_rows> shown_{};
    std::array<std::uint8_t, 16> palette_{};
    int cursor_row_ = 0;
    int cursor_column_ = 0;
    bool cursor_visible_ = false;
};

// The cells a terminal gives the 640 x 480 picture when it draws it in Unicode braille
// (2 x 4 dots a cell): the largest area of `columns` x `rows` whose shape, with cells
// `cell_width` x `cell_height` pixels (or 1 x 2 when the terminal does not say), is 4:3,
// centred. Pixel (x, y) is the dot (x * 2 * width / 640, y * 4 * height / 480) of it.
struct BrailleLayout {
    int first_row = 1;
    int first_column = 1;
    int columns = 0;
    int rows = 0;
};
BrailleLayout braille_layout(int columns, int rows, int cell_width, int cell_height);

// The graphics picture written as Unicode braille: a dot is on where any pixel it stands for
// is lit, a cell takes the colour most of its lit pixels have (the pass drawn last, as a
// rule), on black. Only the cells that changed are written after the first write. For the
// Linux console, whose fonts have no braille, the same with half blocks (1 x 2 dots a cell).
class BrailleWriter {
public:
    void use_half_blocks(bool half_blocks);
    void resize(int columns, int rows, int cell_width, int cell_height);
    void invalidate() { valid_ = false; }
    bool write(const ScreenMemory& screen, std::string& out);
    const BrailleLayout& layout() const { return layout_; }

private:
    BrailleLayout layout_;
    bool valid_ = false;
    bool half_blocks_ = false;
    // Per cell: the dots (low byte) and the colour number (high byte).
    std::vector<std::uint16_t> shown_;
    std::vector<std::uint16_t> cells_;
    std::vector<std::uint16_t> counts_;
};

// The graphics picture written as sixel graphics, pixel for pixel, with its top left at a
// cell of the terminal. The first write after invalidate() sends every pixel; later ones
// send only the pixels that changed, as a transparent image over what is there.
class SixelWriter {
public:
    void place(int first_row, int first_column);
    void invalidate() { valid_ = false; }
    bool write(const ScreenMemory& screen, std::string& out);

private:
    int first_row_ = 1;
    int first_column_ = 1;
    bool valid_ = false;
    std::vector<std::uint8_t> shown_ = std::vector<std::uint8_t>(graphics_width * graphics_height, 0);
    std::vector<std::uint8_t> changed_ = std::vector<std::uint8_t>(graphics_width * graphics_height, 0);
};

// The cursor to (row, column), 1-based, as CSI row ; column H.
void append_cursor_move(std::string& out, int row, int column);

}  // namespace quorvale
