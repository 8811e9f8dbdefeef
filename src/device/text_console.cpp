#include "device/text_console.hpp"
// Placeholder until this unit is written.
namespace quorvale {
TextConsole text_console;
std::uint8_t current_attribute() { return 7; }
void clear_screen() {}
void locate(std::int16_t, std::int16_t, std::source_location) {}
void set_colors(std::optional<std::int16_t>, std::optional<std::int16_t>, std::source_location) {}
void print_text(std::string_view) {}
void print_line(std::string_view) {}
void line_end() {}
void write_byte(std::uint8_t) {}
void reset_text_console() { text_console = {}; }
}  // namespace quorvale
