/*
 * Checks how an argument list becomes a CommandLine: an action to run or finish, the desktop
 * options, an exit status and the text for either output stream. Most tests are tables whose rows
 * go through read, which fixes the version text, and are compared with options built by the helper
 * or with a part of the complaint. The last test walks the program's own option table instead, so
 * that a new option taking a value cannot slip by without its complaint being checked.
 */
#include "host/common/command_line.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quorvale {
namespace {

// The defaults let a table row stop at the last option it cares about: options(false,
// std::nullopt, false, 0) sets seed 0 and leaves the video path, terminal and sixel alone.
DesktopOptions options(bool fullscreen, std::optional<std::string> record_audio_path, bool reduced_motion = false,
                       std::optional<std::uint64_t> seed = std::nullopt,
                       std::optional<std::string> record_video_path = std::nullopt, bool terminal = false,
                       bool sixel = false) {
    DesktopOptions result;
    result.fullscreen = fullscreen;
    result.record_audio_path = std::move(record_audio_path);
    result.reduced_motion = reduced_motion;
    result.seed = seed;
    result.record_video_path = std::move(record_video_path);
    result.terminal = terminal;
    result.sixel = sixel;
    return result;
}

CommandLine read(const std::vector<const char*>& arguments) {
    return read_command_line(arguments, "1.2.3");
}

TEST(CommandLine, NoArgumentsRunsWithEveryDefault) {
    const CommandLine result = read({});
    EXPECT_EQ(result.action, CommandLine::Action::run);
    EXPECT_EQ(result.options, DesktopOptions{});
    EXPECT_TRUE(result.standard_output.empty());
    EXPECT_TRUE(result.standard_error.empty());
}

TEST(CommandLine, AcceptedOptionsSetWhatTheyName) {
    struct Case {
        std::vector<const char*> arguments;
        DesktopOptions expected;
    };
    // A value is taken as it stands, even when it looks like an option, so '--record-audio
    // --fullscreen' records to a file called --fullscreen and leaves the window alone. When an
    // option is repeated the last value holds. The largest seed is 2^64 - 1, and leading zeros are
    // allowed. Video endings match in either case, and '--sixel' may come before the '--terminal'
    // it depends on.
    const std::vector<Case> cases = {
        {{"--fullscreen"}, options(true, std::nullopt)},
        {{"--record-audio", "song.wav"}, options(false, "song.wav")},
        {{"--record-audio=song.wav"}, options(false, "song.wav")},
        {{"--record-audio", "--fullscreen"}, options(false, "--fullscreen")},
        {{"--fullscreen", "--record-audio=a b.wav", "--"}, options(true, "a b.wav")},
        {{"--record-audio=one.wav", "--record-audio=two.wav"}, options(false, "two.wav")},
        {{"--reduced-motion"}, options(false, std::nullopt, true)},
        {{"--record-audio", "--reduced-motion", "--fullscreen"}, options(true, "--reduced-motion", false)},
        {{"--reduced-motion", "--fullscreen", "--reduced-motion"}, options(true, std::nullopt, true)},
        {{"--seed", "0"}, options(false, std::nullopt, false, 0)},
        {{"--seed=18446744073709551615"}, options(false, std::nullopt, false, 18446744073709551615ull)},
        {{"--seed", "007", "--seed=42"}, options(false, std::nullopt, false, 42)},
        {{"--record-video", "run.mp4"}, options(false, std::nullopt, false, std::nullopt, "run.mp4")},
        {{"--record-video=a/b.WebM"}, options(false, std::nullopt, false, std::nullopt, "a/b.WebM")},
        {{"--record-video", "x.MKV", "--record-audio", "x.wav"}, options(false, "x.wav", false, std::nullopt, "x.MKV")},
        {{"--terminal"}, options(false, std::nullopt, false, std::nullopt, std::nullopt, true)},
        {{"--sixel", "--terminal"}, options(false, std::nullopt, false, std::nullopt, std::nullopt, true, true)},
    };
    for (const Case& example : cases) {
        SCOPED_TRACE(example.arguments.front());
        const CommandLine result = read(example.arguments);
        EXPECT_EQ(result.action, CommandLine::Action::run);
        EXPECT_EQ(result.options, example.expected);
    }
}

TEST(CommandLine, HelpAndVersionFinishWithStatusZeroOnStandardOutput) {
    for (const char* option : {"--help", "-h"}) {
        const CommandLine result = read({option});
        EXPECT_EQ(result.action, CommandLine::Action::finish);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_NE(result.standard_output.find("--record-audio"), std::string::npos);
        EXPECT_NE(result.standard_output.find("--reduced-motion"), std::string::npos);
        EXPECT_NE(result.standard_output.find("--terminal"), std::string::npos);
        EXPECT_NE(result.standard_output.find("--sixel"), std::string::npos);
        EXPECT_NE(result.standard_output.find("--seed N"), std::string::npos);
        EXPECT_NE(result.standard_output.find("--record-video FILE"), std::string::npos);
        EXPECT_TRUE(result.standard_error.empty());
    }
    // The version text is the one read passes in, so this shows that it comes from the caller.
    const CommandLine version = read({"--version"});
    EXPECT_EQ(version.action, CommandLine::Action::finish);
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.standard_output, "quorvale 1.2.3\n");
    // Help wins over what follows it, as it is acted on at once.
    EXPECT_EQ(read({"--help", "--bogus"}).exit_status, 0);
}

TEST(CommandLine, AnythingElseIsAUsageErrorNamingIt) {
    struct Case {
        std::vector<const char*> arguments;
        std::string named;
    };
    // Each row gives a part of the complaint, not all of it. After '--' everything is a plain
    // argument, and plain arguments are refused, even a second '--'. A null pointer counts as a
    // missing value after an option that needs one and as an empty argument elsewhere. A video
    // name needs something before its ending, and the last ending decides, so 'run.mp4.part'
    // fails. Seed 18446744073709551616 is 2^64, one too large, with as many digits as the largest
    // one accepted.
    const std::vector<Case> cases = {
        {{"--bogus"}, "'--bogus'"},
        {{"extra"}, "'extra'"},
        {{"-"}, "'-'"},
        {{"-x"}, "'-x'"},
        {{"--fullscreen=yes"}, "'--fullscreen=yes'"},
        {{"--reduced-motion=yes"}, "'--reduced-motion=yes'"},
        {{"--help=yes"}, "'--help=yes'"},
        {{"--terminal=yes"}, "'--terminal=yes'"},
        {{"--sixel"}, "'--sixel' works only with '--terminal'"},
        {{"--terminal", "--record-video", "run.mp4"}, "'--record-video' records the window and does not go with"},
        // Only whole names: an abbreviation, however clear, is no option, nor are short
        // options run together.
        {{"--full"}, "'--full'"},
        {{"--record"}, "'--record'"},
        {{"-hh"}, "'-hh'"},
        {{"--=x"}, "'--=x'"},
        {{"--record-audio"}, "needs a file name"},
        {{"--record-audio="}, "needs a file name"},
        {{"--", "--fullscreen"}, "'--fullscreen'"},
        {{"--", "--"}, "'--'"},
        {{"--record-audio", nullptr}, "needs a file name"},
        {{"--seed"}, "'--seed' needs a whole number"},
        {{"--record-video"}, "'--record-video' needs a file name ending in .mp4, .webm or .mkv"},
        {{"--record-video="}, "'--record-video' needs a file name ending in .mp4, .webm or .mkv"},
        {{"--record-video", "run.avi"}, ".mp4, .webm or .mkv, not 'run.avi'"},
        {{"--record-video", "run"}, "not 'run'"},
        {{"--record-video", ".mp4"}, "not '.mp4'"},
        {{"--record-video", "videos/.mkv"}, "not 'videos/.mkv'"},
        {{"--record-video", "run.mp4.part"}, "not 'run.mp4.part'"},
        {{"--seed="}, "'--seed' needs a whole number"},
        {{"--seed", "18446744073709551616"}, "not '18446744073709551616'"},
        {{"--seed", "99999999999999999999"}, "not '99999999999999999999'"},
        {{"--seed", "-1"}, "not '-1'"},
        {{"--seed", "+1"}, "not '+1'"},
        {{"--seed", " 1"}, "not ' 1'"},
        {{"--seed", "0x10"}, "not '0x10'"},
        {{"--seed", "1e3"}, "not '1e3'"},
        {{"--fullscreen", nullptr}, "''"},
        {{""}, "''"},
        // Control characters are shown escaped, so the complaint stays on its line.
        {{"--a\nb"}, "'--a\\nb'"},
        {{"x\ty\x1b[2J"}, "'x\\ty\\x1b[2J'"},
    };
    for (const Case& example : cases) {
        SCOPED_TRACE(example.named);
        const CommandLine result = read(example.arguments);
        EXPECT_EQ(result.action, CommandLine::Action::finish);
        EXPECT_EQ(result.exit_status, usage_error_status);
        // A usage error leaves standard output empty, so a caller that reads it gets no half
        // result.
        EXPECT_TRUE(result.standard_output.empty());
        EXPECT_NE(result.standard_error.find(example.named), std::string::npos) << result.standard_error;
        EXPECT_NE(result.standard_error.find("Usage: quorvale"), std::string::npos);
        // Three lines: the complaint, the usage, where to read more.
        EXPECT_EQ(std::count(result.standard_error.begin(), result.standard_error.end(), '\n'), 3);
        // The row with \x1b[2J would clear a terminal if its escape character were printed as it
        // came.
        EXPECT_EQ(result.standard_error.find('\x1b'), std::string::npos);
    }
}

// The complaint about a missing value names the option that lacks it, whichever that is.
TEST(CommandLine, AMissingValueIsCalledMissingForItsOwnOption) {
    // Counted so that the test cannot pass by skipping every option in the table.
    std::size_t options_with_values = 0;
    for (const DesktopOption& option : desktop_options()) {
        if (option.value.empty()) {
            continue;
        }
        ++options_with_values;
        // Owns the characters that the argument pointers below refer to, and ends them with the
        // zero that a C string needs.
        const std::string name(option.name);
        // The value can be missing in two ways: the list ends after the option, or a null pointer
        // stands in the value's place. Both must give the same complaint.
        for (const std::vector<const char*>& arguments : {std::vector{name.c_str()}, {name.c_str(), nullptr}}) {
            SCOPED_TRACE(name);
            const CommandLine result = read(arguments);
            EXPECT_EQ(result.exit_status, usage_error_status);
            // Compares the whole first line, up to the newline, so a wrong option name or a stray
            // word fails here. The usage lines after it are left to the table test above.
            EXPECT_EQ(result.standard_error.substr(0, result.standard_error.find('\n')),
                      "quorvale: option '" + name + "' needs " + std::string(option.needs));
        }
    }
    // These are --record-audio, --seed and --record-video. An option added with a value changes
    // this number.
    EXPECT_EQ(options_with_values, 3u);
}

}  // namespace
}  // namespace quorvale
