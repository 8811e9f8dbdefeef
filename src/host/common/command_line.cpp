#include "host/common/command_line.hpp"

#include "platform/standard_error.hpp"

namespace quorvale {

namespace {

constexpr std::string_view record_audio_option = "--record-audio";

CommandLine usage_error(const std::string& complaint) {
    CommandLine result;
    result.action = CommandLine::Action::finish;
    result.exit_status = usage_error_status;
    result.standard_error = "quorvale: " + complaint +
                            "\nUsage: quorvale [--fullscreen] [--reduced-motion] [--record-audio FILE.wav]\n"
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
           "  --record-audio FILE.wav  keep a WAV copy of everything the speaker plays\n"
           "  -h, --help               show this help and exit\n"
           "      --version            show the version and exit\n"
           "\n"
           "Keys: F1 ends the program at any moment; F11 or Alt+Enter toggles fullscreen;\n"
           "F12 saves the window's picture as a PNG in your pictures folder.\n";
}

CommandLine read_command_line(std::span<const char* const> arguments, std::string_view version) {
    CommandLine result;
    bool options_ended = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string_view argument = arguments[index] != nullptr ? arguments[index] : "";
        if (options_ended || argument.empty() || argument[0] != '-' || argument == "-") {
            return usage_error("unexpected argument '" + printable_text(argument) + "'");
        }
        if (argument == "--") {
            options_ended = true;
        } else if (argument == "--help" || argument == "-h") {
            return finish_with_output(usage_text());
        } else if (argument == "--version") {
            return finish_with_output("quorvale " + std::string(version) + "\n");
        } else if (argument == "--fullscreen") {
            result.options.fullscreen = true;
        } else if (argument == "--reduced-motion") {
            result.options.reduced_motion = true;
        } else if (argument == record_audio_option) {
            if (index + 1 >= arguments.size() || arguments[index + 1] == nullptr) {
                return usage_error("option '--record-audio' needs a file name");
            }
            result.options.record_audio_path = arguments[++index];
        } else if (argument.starts_with(std::string(record_audio_option) + "=")) {
            result.options.record_audio_path = std::string(argument.substr(record_audio_option.size() + 1));
        } else {
            return usage_error("unknown option '" + printable_text(argument) + "'");
        }
        if (result.options.record_audio_path && result.options.record_audio_path->empty()) {
            return usage_error("option '--record-audio' needs a file name");
        }
    }
    return result;
}

}  // namespace quorvale
