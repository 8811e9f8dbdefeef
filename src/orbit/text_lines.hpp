#pragma once

#include <cstdint>
#include <string_view>

namespace quorvale {

// A line of the title screen, a menu or a prompt screen, at the row and column given to locate.
struct TextLine {
    std::int16_t row;
    std::int16_t column;
    std::string_view text;
};

// Every such line is shown the same way: locate, a new bright foreground (the background
// stays), then the text with its line end; a check point before each step.
void show_line(const TextLine& line);

}  // namespace quorvale
