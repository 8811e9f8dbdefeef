#include "host/common/command_line.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quorvale {
namespace {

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
    const std::vector<Case> cases = {
        {{"--fullscreen"}, {true, std::nullopt}},
        {{"--record-audio", "song.wav"}, {false, "song.wav"}},
        {{"--record-audio=song.wav"}, {false, "song.wav"}},
        {{"--record-audio", "--fullscreen"}, {false, "--fullscreen"}},
        {{"--fullscreen", "--record-audio=a b.wav", "--"}, {true, "a b.wav"}},
        {{"--record-audio=one.wav", "--record-audio=two.wav"}, {false, "two.wav"}},
        {{"--reduced-motion"}, {false, std::nullopt, true}},
        {{"--record-audio", "--reduced-motion", "--fullscreen"}, {true, "--reduced-motion", false}},
        {{"--reduced-motion", "--fullscreen", "--reduced-motion"}, {true, std::nullopt, true}},
        {{"--terminal"}, {false, std::nullopt, false, true}},
        {{"--sixel", "--terminal"}, {false, std::nullopt, false, true, true}},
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
        EXPECT_TRUE(result.standard_error.empty());
    }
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
        EXPECT_TRUE(result.standard_output.empty());
        EXPECT_NE(result.standard_error.find(example.named), std::string::npos) << result.standard_error;
        EXPECT_NE(result.standard_error.find("Usage: quorvale"), std::string::npos);
        // Three lines: the complaint, the usage, where to read more.
        EXPECT_EQ(std::count(result.standard_error.begin(), result.standard_error.end(), '\n'), 3);
        EXPECT_EQ(result.standard_error.find('\x1b'), std::string::npos);
    }
}

}  // namespace
}  // namespace quorvale
