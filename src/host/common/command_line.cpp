#include "host/common/command_line.hpp"

#include <optional>

#include "platform/option_reader.hpp"
#include "platform/standard_error.hpp"

namespace quorvale {

namespace {

constexpr std::string_view record_audio_needs_a_name = "option '--record-audio' needs a file name";

CommandLine usage_error(const std::string& complaint) {
    CommandLine result;
    result.action = CommandLine::Action::finish;
    result.exit_status = usage_error_status;
    result.standard_error =
        "quorvale: " + complaint +
        "\nUsage: quorvale [--fullscreen] [--reduced-motion] [--terminal [--sixel]] [--record-audio FILE.wav]\n"
        "Try 'quorvale --help' for more information.\n";
    return result;
}

CommandLine finish_with_output(std::string text) {
    CommandLine result;
    result.action = CommandLine::Action::finish;
    result.exit_status = 0;
    result.standard_output = std::move(text);
    return result;
}

}  // namespace

std::string usage_text() {
    return "Usage: quorvale [OPTION]...\n"
           "The Lorenz attractor, drawn and sung as on an old PC.\n"
           "\n"
           "  --fullscreen             start in fullscreen (F11 or Alt+Enter toggles it)\n"
           "  --reduced-motion         calm flashing: the title's frame takes new colours\n"
           "                           at most three times a second\n"
           "  --terminal               run in this terminal instead of a window: the text\n"
           "                           screens in its colours, the orbit in sixel graphics\n"
           "                           where the terminal has them, else in braille\n"
           "  --sixel                  with --terminal, draw the orbit in sixel graphics\n"
           "                           without asking the terminal whether it has them\n"
           "  --record-audio FILE.wav  keep a WAV copy of everything the speaker plays\n"
           "  -h, --help               show this help and exit\n"
           "      --version            show the version and exit\n"
           "\n"
           "Keys: F1 ends the program at any moment; F11 or Alt+Enter toggles fullscreen;\n"
           "F12 saves the window's picture as a PNG in your pictures folder.\n";
}

CommandLine read_command_line(std::span<const char* const> arguments, std::string_view version) {
    enum Option { help, show_version, fullscreen, reduced_motion, record_audio, terminal, sixel };
    static constexpr OptionName options[] = {
        {"--help", OptionName::Value::none, 'h'},        {"--version"},  {"--fullscreen"}, {"--reduced-motion"},
        {"--record-audio", OptionName::Value::required}, {"--terminal"}, {"--sixel"},
    };
    CommandLine result;
    OptionReader reader(options, arguments);
    while (const std::optional<FoundArgument> found = reader.next()) {
        switch (found->kind) {
            case FoundArgument::Kind::end_of_options:
                // Nothing may follow it: the program takes no other argument.
                continue;
            case FoundArgument::Kind::operand:
                return usage_error("unexpected argument '" + printable_text(found->argument) + "'");
            case FoundArgument::Kind::unknown_option:
                return usage_error("unknown option '" + printable_text(found->argument) + "'");
            case FoundArgument::Kind::missing_value:
                return usage_error(std::string(record_audio_needs_a_name));
            case FoundArgument::Kind::option:
                break;
        }
        switch (found->option) {
            case help:
                return finish_with_output(usage_text());
            case show_version:
                return finish_with_output("quorvale " + std::string(version) + "\n");
            case fullscreen:
                result.options.fullscreen = true;
                break;
            case reduced_motion:
                result.options.reduced_motion = true;
                break;
            case terminal:
                result.options.terminal = true;
                break;
            case sixel:
                result.options.sixel = true;
                break;
            case record_audio:
                if (found->value.empty()) {
                    return usage_error(std::string(record_audio_needs_a_name));
                }
                result.options.record_audio_path = std::string(found->value);
                break;
            default:
                break;
        }
    }
    if (result.options.sixel && !result.options.terminal) {
        return usage_error("option '--sixel' works only with '--terminal'");
    }
    return result;
}

}  // namespace quorvale
