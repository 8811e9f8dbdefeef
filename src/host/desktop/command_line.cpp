/*
 * Turns the program's arguments into one CommandLine: either the options to run with, or a finish
 * action with an exit status and the text to print. read_command_line takes arguments from an
 * OptionReader one by one, fills in the options and returns at the first help, version or faulty
 * argument. Options that depend on each other are compared after the loop, when all have been
 * read. Nothing is printed here: the texts travel back in the result, output and complaints in
 * separate fields.
 */
#include "host/desktop/command_line.hpp"

#include <limits>
#include <optional>

#include "platform/option_reader.hpp"
#include "platform/standard_error.hpp"

namespace quorvale {

namespace {

// These complaints stand here because a missing value and an unusable one are found in different
// places of read_command_line and must read the same.
constexpr std::string_view record_audio_needs_a_name = "option '--record-audio' needs a file name";
constexpr std::string_view record_video_needs_a_name =
    "option '--record-video' needs a file name ending in .mp4, .webm or .mkv";
constexpr std::string_view seed_needs_a_number = "option '--seed' needs a whole number from 0 to 18446744073709551615";

// A video's name ends in one of the three extensions, in any case, after a name of its own.
bool names_a_video(std::string_view path) {
    // With "clip.MP4" (8 characters) and ".mp4" (4), the character before the extension is at
    // index 3, the 'p'. A bare ".mp4" fails the size test, which comes first so that the index
    // cannot wrap below zero, and "videos/.mp4" fails because a '/' stands there.
    for (const std::string_view extension : {".mp4", ".webm", ".mkv"}) {
        if (path.size() <= extension.size() || path[path.size() - extension.size() - 1] == '/') {
            continue;
        }
        bool same = true;
        for (std::size_t index = 0; index < extension.size(); ++index) {
            const char character = path[path.size() - extension.size() + index];
            // Only the ASCII capitals are folded, by arithmetic, so the locale has no say in it:
            // 'P' becomes 'p', while '.' and '4' stay as they are.
            same =
                same && (character >= 'A' && character <= 'Z' ? character - 'A' + 'a' : character) == extension[index];
        }
        if (same) {
            return true;
        }
    }
    return false;
}

// A seed in decimal digits alone (no sign, no space), at most 2^64 - 1.
std::optional<std::uint64_t> read_seed(std::string_view text) {
    // The largest seed has 20 digits, so longer text is refused unread, even when leading zeros
    // make it long.
    if (text.empty() || text.size() > 20) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        const auto next = static_cast<std::uint64_t>(digit - '0');
        // Looks ahead before multiplying, since an unsigned overflow would wrap silently. After
        // the 19 digits 1844674407370955161, a final 5 passes because (max - 5) / 10 is that same
        // number; a final 6 gives a limit ending in 160, and the text is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - next) / 10) {
            return std::nullopt;
        }
        value = value * 10 + next;
    }
    return value;
}

// Builds a fresh result, so options read before the mistake are dropped. Whatever the user typed
// must already have gone through printable_text when it is put into the complaint, because it is
// added here unchanged.
CommandLine usage_error(const std::string& complaint) {
    CommandLine result;
    result.action = CommandLine::Action::finish;
    result.exit_status = usage_error_status;
    result.standard_error = "quorvale: " + complaint +
                            "\nUsage: quorvale [--fullscreen] [--reduced-motion] [--terminal [--sixel]]"
                            " [--record-audio FILE.wav] [--record-video FILE] [--seed N]\n"
                            "Try 'quorvale --help' for more information.\n";
    return result;
}

// Help and version were asked for, so they go to standard output with status 0, unlike a usage
// error.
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
           "  --record-video FILE      record a video of the picture and the sound from\n"
           "                           the start: FILE.mp4 (H.264 and AAC), FILE.webm\n"
           "                           (VP9 and Opus) or FILE.mkv (lossless)\n"
           "  --seed N                 fix the passes' colours (N from 0 to 2^64-1): the\n"
           "                           same answers give the same colours in every run\n"
           "  -h, --help               show this help and exit\n"
           "      --version            show the version and exit\n"
           "\n"
           "Keys: F1 ends the program at any moment; F11 or Alt+Enter toggles fullscreen;\n"
           "F12 saves the window's picture as a PNG in your pictures folder; F10 starts a\n"
           "video recording (.mp4) in your videos folder, and F10 again ends it.\n";
}

// A repeated option is no error: the later value replaces the earlier one, so "--seed 1 --seed 2"
// runs with seed 2.
CommandLine read_command_line(std::span<const char* const> arguments, std::string_view version) {
    // The enumerators stand in the same order as the rows of the table below, because
    // found->option is compared with them. A new option needs its place in both.
    enum Option { help, show_version, fullscreen, reduced_motion, record_audio, record_video, seed, terminal, sixel };
    static constexpr OptionName options[] = {
        {"--help", OptionName::Value::none, 'h'},
        {"--version"},
        {"--fullscreen"},
        {"--reduced-motion"},
        {"--record-audio", OptionName::Value::required},
        {"--record-video", OptionName::Value::required},
        {"--seed", OptionName::Value::required},
        {"--terminal"},
        {"--sixel"},
    };
    CommandLine result;
    OptionReader reader(options, arguments);
    while (const std::optional<FoundArgument> found = reader.next()) {
        // This switch deals with what is no usable option. Its continue goes on to the next
        // argument, while the break under Kind::option only leaves the switch and leads to the
        // second one.
        switch (found->kind) {
            case FoundArgument::Kind::end_of_options:
                // Nothing may follow it: the program takes no other argument.
                continue;
            case FoundArgument::Kind::operand:
                return usage_error("unexpected argument '" + printable_text(found->argument) + "'");
            case FoundArgument::Kind::unknown_option:
                return usage_error("unknown option '" + printable_text(found->argument) + "'");
            case FoundArgument::Kind::missing_value:
                // The last branch speaks for '--record-audio' without testing for it. Another
                // option with a required value needs a branch of its own here, or it would get the
                // audio complaint.
                return usage_error(std::string(found->option == seed           ? seed_needs_a_number
                                               : found->option == record_video ? record_video_needs_a_name
                                                                               : record_audio_needs_a_name));
            case FoundArgument::Kind::option:
                break;
        }
        switch (found->option) {
            case help:
                // Returning at once makes the order count: "--help --bogus" shows the help, while
                // "--bogus --help" complains about the unknown option.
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
                // The option can come with a value that is empty, which is no missing value to the
                // reader but names no file either.
                if (found->value.empty()) {
                    return usage_error(std::string(record_audio_needs_a_name));
                }
                result.options.record_audio_path = std::string(found->value);
                break;
            case record_video:
                if (!names_a_video(found->value)) {
                    // The refused name is quoted only when there is one, so an empty value does
                    // not end the complaint with a pair of empty quotes.
                    return usage_error(std::string(record_video_needs_a_name) +
                                       (found->value.empty() ? "" : ", not '" + printable_text(found->value) + "'"));
                }
                result.options.record_video_path = std::string(found->value);
                break;
            case seed:
                // An empty optional means that no seed was given, so a failed reading must not
                // stay in the options: the check below returns an error instead.
                result.options.seed = read_seed(found->value);
                if (!result.options.seed) {
                    return usage_error(std::string(seed_needs_a_number) + ", not '" + printable_text(found->value) +
                                       "'");
                }
                break;
            default:
                break;
        }
    }
    // Checked only after the loop, so that "--sixel --terminal" is accepted just like "--terminal
    // --sixel".
    if (result.options.sixel && !result.options.terminal) {
        return usage_error("option '--sixel' works only with '--terminal'");
    }
    if (result.options.record_video_path && result.options.terminal) {
        // A video is the window's picture, composed for it; a terminal shows no such picture.
        return usage_error("option '--record-video' records the window and does not go with '--terminal'");
    }
    return result;
}

}  // namespace quorvale
