// Prints the facts that the page's script, the tests' helpers in Python and JavaScript, the
// manual page and the README copy, as the program's own tables hold them, for the check
// that holds each copy to its table (tests/tooling/check_copied_facts.py).
//
//   quorvale-print-facts > facts.json
//
// One JSON object: "palette" (colour numbers 0-15 as [red, green, blue]), "palette_values"
// (their 6-bit palette register values), "code_page_437" (the Unicode code point of every
// code), "options" (the desktop program's command-line options, in --help's order),
// "usage_line" and "help" (the program's usage line and --help text).

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "device/screen_memory.hpp"
#include "host/common/code_page_437.hpp"
#include "host/common/command_line.hpp"
#include "host/common/screen_renderer.hpp"

namespace {

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (character == '"' || character == '\\') {
            out += '\\';
            out += character;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += character;
        }
    }
    return out + "\"";
}

}  // namespace

int main() {
    using namespace quorvale;
    std::string out = "{\n  \"palette\": [";
    for (std::size_t colour = 0; colour < default_palette.size(); ++colour) {
        const std::uint32_t argb = palette_value_to_argb(default_palette[colour]);
        out += (colour == 0 ? "" : ", ") + std::string("[") + std::to_string((argb >> 16) & 0xFF) + ", " +
               std::to_string((argb >> 8) & 0xFF) + ", " + std::to_string(argb & 0xFF) + "]";
    }
    out += "],\n  \"palette_values\": [";
    for (std::size_t colour = 0; colour < default_palette.size(); ++colour) {
        out += (colour == 0 ? "" : ", ") + std::to_string(default_palette[colour]);
    }
    out += "],\n  \"code_page_437\": [";
    for (std::size_t code = 0; code < code_page_437_unicode.size(); ++code) {
        out += (code == 0 ? "" : ", ") + std::to_string(static_cast<unsigned>(code_page_437_unicode[code]));
    }
    out += "],\n  \"options\": [";
    bool first = true;
    for (const DesktopOption& option : desktop_options()) {
        out += first ? "\n" : ",\n";
        first = false;
        out += "    {\"name\": " + json_string(option.name) +
               ", \"alias\": " + json_string(option.alias == '\0' ? "" : std::string(1, option.alias)) +
               ", \"value\": " + json_string(option.value) + ", \"needs\": " + json_string(option.needs) +
               ", \"help\": " + json_string(option.help) +
               ", \"in_usage_line\": " + (option.in_usage_line ? "true" : "false") +
               ", \"only_with\": " + json_string(option.only_with) + "}";
    }
    out += "\n  ],\n  \"usage_line\": " + json_string(desktop_usage_line()) +
           ",\n  \"help\": " + json_string(usage_text()) + "\n}\n";
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
