/*
 * Turns the desktop program's arguments into a CommandLine and writes its help and complaint
 * texts, all from one constexpr table. read_command_line hands reader_table, derived from
 * option_table, to an OptionReader and gets back table indices, which it switches on through the
 * Option names. An argument it can't take ends the reading through usage_error, and help or
 * version end it through finish_with_output; otherwise the default action, a run, stays. Rules
 * that join two options wait until the loop is over, so they hold in either order of the
 * arguments.
 */
#include "host/common/command_line.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "platform/option_reader.hpp"
#include "platform/standard_error.hpp"

namespace quorvale {

namespace {

// An option without a value.
constexpr DesktopOption flag(std::string_view name, std::string_view help, std::string_view only_with = {}) {
    // value and needs stay empty together, which marks an option without a value: reader_table
    // turns the empty value into OptionName::Value::none.
    DesktopOption option;
    option.name = name;
    option.help = help;
    option.only_with = only_with;
    return option;
}

// An option with a value: its word, and what it needs when the value is missing.
constexpr DesktopOption with_value(std::string_view name, std::string_view value, std::string_view needs,
                                   std::string_view help) {
    DesktopOption option = flag(name, help);
    option.value = value;
    option.needs = needs;
    return option;
}

// An option that prints and exits.
constexpr DesktopOption printing(std::string_view name, char alias, std::string_view help) {
    DesktopOption option = flag(name, help);
    option.alias = alias;
    // Besides hiding the option from the usage line, this makes usage_text indent it when it has
    // no alias.
    option.in_usage_line = false;
    return option;
}

// The options, in the order --help lists them; `Option` names their places.
enum Option { fullscreen, reduced_motion, terminal, sixel, record_audio, record_video, seed, help, show_version };
// A row's index is its identity: given, needs_text and the switch in read_command_line all rely on
// it. Help lines are wrapped by hand, and the last goes without '\n' because usage_text ends it.
constexpr DesktopOption option_table[] = {
    flag("--fullscreen", "start in fullscreen (F11 or Alt+Enter toggles it)"),
    flag("--reduced-motion",
         "calm flashing: the title's frame takes new colours\n"
         "at most three times a second"),
    flag("--terminal",
         "run in this terminal instead of a window: the text\n"
         "screens in its colours, the orbit in sixel graphics\n"
         "where the terminal has them, else in braille"),
    flag("--sixel",
         "with --terminal, draw the orbit in sixel graphics\n"
         "without asking the terminal whether it has them",
         "--terminal"),
    with_value("--record-audio", "FILE.wav", "a file name", "keep a WAV copy of everything the speaker plays"),
    with_value("--record-video", "FILE", "a file name ending in .mp4, .webm or .mkv",
               "record a video of the picture and the sound from\n"
               "the start: FILE.mp4 (H.264 and AAC), FILE.webm\n"
               "(VP9 and Opus) or FILE.mkv (lossless)"),
    with_value("--seed", "N", "a whole number from 0 to 18446744073709551615",
               "fix the passes' colours (N from 0 to 2^64-1): the\n"
               "same answers give the same colours in every run"),
    printing("--help", 'h', "show this help and exit"),
    printing("--version", '\0', "show the version and exit"),
};
// Moving a row without its enumerator would make the switch set the wrong option, so the build
// stops here instead.
static_assert(option_table[fullscreen].name == "--fullscreen" &&
              option_table[reduced_motion].name == "--reduced-motion" && option_table[terminal].name == "--terminal" &&
              option_table[sixel].name == "--sixel" && option_table[record_audio].name == "--record-audio" &&
              option_table[record_video].name == "--record-video" && option_table[seed].name == "--seed" &&
              option_table[help].name == "--help" && option_table[show_version].name == "--version");
// The enumerators count from 0, so show_version is 8 and the table must hold 9 rows; a row added
// without an enumerator fails here.
static_assert(std::size(option_table) == show_version + 1);

// The place of the option named `name` in the table; the table's size for none.
constexpr std::size_t option_named(std::string_view name) {
    std::size_t index = 0;
    // The bound is tested first, so a name that isn't found ends the loop before the table is read
    // past its end.
    while (index < std::size(option_table) && option_table[index].name != name) {
        ++index;
    }
    return index;
}

// Each option with a value says what it needs when the value is missing, and each option
// that works only with another names one of the table.
constexpr bool table_is_whole() {
    for (const DesktopOption& option : option_table) {
        // The first test is true when just one of the two texts is set. The second catches a
        // misspelt partner, for which option_named gives the table's size, an index
        // read_command_line would then use one past the end of given.
        if (option.value.empty() != option.needs.empty() ||
            (!option.only_with.empty() && option_named(option.only_with) == std::size(option_table))) {
            return false;
        }
    }
    return true;
}
static_assert(table_is_whole());

// The table as the reader takes it.
constexpr std::array<OptionName, std::size(option_table)> reader_table = [] {
    std::array<OptionName, std::size(option_table)> names{};
    for (std::size_t index = 0; index < names.size(); ++index) {
        const DesktopOption& option = option_table[index];
        // Rows keep their places, so the index the reader reports also fits option_table and
        // Option.
        names[index] = {option.name, option.value.empty() ? OptionName::Value::none : OptionName::Value::required,
                        option.alias};
    }
    return names;
}();

// "option '--seed' needs a whole number ...": what the option lacks when its value is
// missing (or unfit), naming the option itself.
std::string needs_text(std::size_t option) {
    // The text has no final stop, so that a caller can add ", not '...'" for a value that was
    // given but doesn't fit.
    return "option '" + std::string(option_table[option].name) + "' needs " + std::string(option_table[option].needs);
}

// "--record-audio FILE.wav", or "-h, --help" with its alias.
std::string option_words(const DesktopOption& option) {
    std::string words;
    if (option.alias != '\0') {
        words += '-';
        words += option.alias;
        words += ", ";
    }
    words += option.name;
    if (!option.value.empty()) {
        words += ' ';
        words += option.value;
    }
    return words;
}

// A video's name ends in one of the three extensions, in any case, after a name of its own.
bool names_a_video(std::string_view path) {
    for (const std::string_view extension : {".mp4", ".webm", ".mkv"}) {
        // The length test comes first because it keeps the unsigned subtraction after it from
        // wrapping. ".mp4" fails it, and "clips/.mp4" fails the second test, since a '/' stands
        // right before the extension.
        if (path.size() <= extension.size() || path[path.size() - extension.size() - 1] == '/') {
            continue;
        }
        bool same = true;
        for (std::size_t index = 0; index < extension.size(); ++index) {
            const char character = path[path.size() - extension.size() + index];
            // Only A to Z are folded, whatever the locale: 'M' becomes 'm', so "CLIP.MP4" matches
            // ".mp4".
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
    // 2^64 - 1 has 20 digits. Leading zeros count too, so a longer text is refused even when its
    // value would fit.
    if (text.empty() || text.size() > 20) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        const auto next = static_cast<std::uint64_t>(digit - '0');
        // Tested before the multiplication, which would wrap silently. After 1844674407370955161 a
        // 5 passes, as (max - 5) / 10 is that same number, but a 6 makes the quotient one smaller
        // and is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - next) / 10) {
            return std::nullopt;
        }
        value = value * 10 + next;
    }
    return value;
}

// Starts from a fresh CommandLine, so options read before the complaint are dropped. The complaint
// comes without a program name or newline, as both are added here.
CommandLine usage_error(const std::string& complaint) {
    CommandLine result;
    result.action = CommandLine::Action::finish;
    result.exit_status = usage_error_status;
    result.standard_error =
        "quorvale: " + complaint + "\n" + desktop_usage_line() + "\nTry 'quorvale --help' for more information.\n";
    return result;
}

// The text is passed on as it is, so the caller must supply its last newline.
CommandLine finish_with_output(std::string text) {
    CommandLine result;
    result.action = CommandLine::Action::finish;
    result.exit_status = 0;
    result.standard_output = std::move(text);
    return result;
}

}  // namespace

// The span views a table with static storage, so it stays valid for the whole run.
std::span<const DesktopOption> desktop_options() {
    return option_table;
}

std::string desktop_usage_line() {
    std::string line = "Usage: quorvale";
    for (const DesktopOption& option : option_table) {
        // An option with a partner is skipped here because the inner loop names it inside its
        // partner's brackets, as in "[--terminal [--sixel]]". Only one level is nested.
        if (!option.in_usage_line || !option.only_with.empty()) {
            continue;
        }
        line += " [" + option_words(option);
        for (const DesktopOption& inner : option_table) {
            if (inner.in_usage_line && inner.only_with == option.name) {
                line += " [" + option_words(inner) + "]";
            }
        }
        line += "]";
    }
    return line;
}

std::string usage_text() {
    // The options' words in a column of their own, their help from the 28th column; the
    // options that only print and exit leave room for a short alias, GNU style.
    constexpr std::size_t help_column = 27;
    std::string text =
        "Usage: quorvale [OPTION]...\n"
        "The Lorenz attractor, drawn and sung as on an old PC.\n"
        "\n";
    for (const DesktopOption& option : option_table) {
        std::string words = "  ";
        // Four spaces are the width of "-h, ", so "--version" lines up under "--help".
        if (!option.in_usage_line && option.alias == '\0') {
            words += "    ";
        }
        words += option_words(option);
        // At least two spaces must part the words from the help. "--record-audio FILE.wav" takes
        // 25 columns with its indent, and 25 + 2 = 27 just fits; one more character would move the
        // help to a line of its own.
        if (words.size() + 2 > help_column) {
            words += '\n';
            words += std::string(help_column, ' ');
        } else {
            words += std::string(help_column - words.size(), ' ');
        }
        text += words;
        for (std::size_t start = 0; start < option.help.size();) {
            // On the last line find gives npos, which min cuts to the size; start then becomes
            // size + 1 and ends the loop. The first line needs no indent, as the words were
            // already padded to the column.
            const std::size_t end = std::min(option.help.find('\n', start), option.help.size());
            if (start > 0) {
                text += std::string(help_column, ' ');
            }
            text += option.help.substr(start, end - start);
            text += '\n';
            start = end + 1;
        }
    }
    text +=
        "\n"
        "Keys: F1 ends the program at any moment; F11 or Alt+Enter toggles fullscreen;\n"
        "F12 saves the window's picture as a PNG in your pictures folder; F10 starts a\n"
        "video recording (.mp4) in your videos folder, and F10 again ends it.\n";
    return text;
}

CommandLine read_command_line(std::span<const char* const> arguments, std::string_view version) {
    CommandLine result;
    std::array<bool, std::size(option_table)> given{};
    OptionReader reader(reader_table, arguments);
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
                return usage_error(needs_text(found->option));
            case FoundArgument::Kind::option:
                break;
        }
        // Only a recognised option gets here, since the other kinds have continued or returned.
        given[found->option] = true;
        switch (found->option) {
            case help:
                // Returns as soon as it is met: a complaint about an earlier argument wins, later
                // arguments aren't looked at, and the partner check is skipped, so "--sixel
                // --help" prints the help.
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
                // A value that is there but empty gets the same complaint as a missing one.
                if (found->value.empty()) {
                    return usage_error(needs_text(record_audio));
                }
                result.options.record_audio_path = std::string(found->value);
                break;
            case record_video:
                if (!names_a_video(found->value)) {
                    // An empty value is left out of the complaint, which would otherwise end in ",
                    // not ''".
                    return usage_error(needs_text(record_video) +
                                       (found->value.empty() ? "" : ", not '" + printable_text(found->value) + "'"));
                }
                result.options.record_video_path = std::string(found->value);
                break;
            case seed:
                // An empty optional here means the text was refused, not that no seed was asked
                // for, so it must not leave this case as a run.
                result.options.seed = read_seed(found->value);
                if (!result.options.seed) {
                    return usage_error(needs_text(seed) + ", not '" + printable_text(found->value) + "'");
                }
                break;
            default:
                break;
        }
    }
    // Needs the finished given array, so "--sixel --terminal" passes as well as the reverse.
    // table_is_whole makes sure that the partner's index is in range.
    for (std::size_t option = 0; option < given.size(); ++option) {
        const std::string_view partner = option_table[option].only_with;
        if (given[option] && !partner.empty() && !given[option_named(partner)]) {
            return usage_error("option '" + std::string(option_table[option].name) + "' works only with '" +
                               std::string(partner) + "'");
        }
    }
    // Only the video is refused: "--terminal" with "--record-audio" is accepted.
    if (result.options.record_video_path && result.options.terminal) {
        // A video is the window's picture, composed for it; a terminal shows no such picture.
        return usage_error("option '--record-video' records the window and does not go with '--terminal'");
    }
    return result;
}

}  // namespace quorvale
