/*
 * Prints one positioned line in a random bright colour, drawing one number from the shared
 * generator per call.
 */
#include "orbit/text_lines.hpp"

#include "device/runtime.hpp"
#include "device/text_console.hpp"
#include "orbit/random_source.hpp"

namespace quorvale {

void show_line(const TextLine& line) {
    check_point();
    locate(line.row, line.column);
    check_point();
    set_colors(random_bright_color());
    check_point();
    print_line(line.text);
}

}  // namespace quorvale
