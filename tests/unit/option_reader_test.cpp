/*
 * Feeds short command lines to OptionReader and checks the sequence of results it hands back. The
 * table test drains a fresh reader through read_all, which turns each result into one string, so a
 * whole parse compares as a plain list. The reader keeps its position between calls to next(), and
 * an empty optional ends the parse. The second test calls next() directly on two readers of one
 * argument list to show that each has its own position.
 */
#include "platform/option_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvale {
namespace {

// A result names its option by index into this table, so read_all looks up both the name and the
// value rule here. Changing the order is harmless, but renaming an entry changes the expected
// words.
constexpr OptionName options[] = {
    {"--help", OptionName::Value::none, 'h'},
    {"--fast"},
    {"--output", OptionName::Value::required},
};

// What the reader finds, one word each: "option --output=FILE", "operand x", "end",
// "unknown --name (--name=1)", "missing --output".
std::vector<std::string> read_all(const std::vector<const char*>& arguments) {
    std::vector<std::string> words;
    OptionReader reader(options, arguments);
    // Only an empty optional stops the loop; errors do not. After "missing --output" for
    // {"--output", nullptr} the reader goes on and returns the null pointer as an empty operand.
    while (const std::optional<FoundArgument> found = reader.next()) {
        switch (found->kind) {
            case FoundArgument::Kind::option: {
                std::string word = "option " + std::string(options[found->option].name);
                // The "=" is added by the option's rule, not by whether the value has text, so
                // "--output=" gives "option --output=" and an empty value stays visible.
                if (options[found->option].value == OptionName::Value::required) {
                    word += "=" + std::string(found->value);
                }
                words.push_back(word);
                break;
            }
            case FoundArgument::Kind::operand:
                words.push_back("operand " + std::string(found->argument));
                break;
            case FoundArgument::Kind::end_of_options:
                words.push_back("end");
                break;
            case FoundArgument::Kind::unknown_option:
                // Name and argument differ only where a long option carries a value: "--fast=1"
                // has the name "--fast", while "-h=1" is reported whole in both places.
                words.push_back("unknown " + std::string(found->name) + " (" + std::string(found->argument) + ")");
                break;
            case FoundArgument::Kind::missing_value:
                words.push_back("missing " + std::string(options[found->option].name));
                break;
        }
    }
    return words;
}

TEST(OptionReader, FindsEachArgumentInOrderWithoutReorderingOrAbbreviating) {
    struct Case {
        std::vector<const char*> arguments;
        std::vector<std::string> found;
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{"--fast", "-h", "--help"}, {"option --fast", "option --help", "option --help"}},
        // A value after '=' (perhaps empty, perhaps holding '='), or the next argument,
        // whatever it is.
        {{"--output=a=b", "--output=", "--output", "--help", "--output", "--"},
         {"option --output=a=b", "option --output=", "option --output=--help", "option --output=--"}},
        {{"--output"}, {"missing --output"}},
        {{"--output", nullptr}, {"missing --output", "operand "}},
        // Operands stay where they are; after "--" everything is one.
        {{"x", "--fast", "", "-", nullptr}, {"operand x", "option --fast", "operand ", "operand -", "operand "}},
        {{"--", "--fast", "--"}, {"end", "operand --fast", "operand --"}},
        // Only whole names and single aliases; no value for an option that takes none.
        {{"--fas", "--output-file", "-x", "-hh", "-h=1", "--fast=1", "--help=", "--=1", "---"},
         {"unknown --fas (--fas)", "unknown --output-file (--output-file)", "unknown -x (-x)", "unknown -hh (-hh)",
          "unknown -h=1 (-h=1)", "unknown --fast (--fast=1)", "unknown --help (--help=)", "unknown -- (--=1)",
          "unknown --- (---)"}},
    };
    for (const Case& example : cases) {
        SCOPED_TRACE(testing::PrintToString(example.found));
        EXPECT_EQ(read_all(example.arguments), example.found);
    }
}

TEST(OptionReader, TwoReadersOfOneCommandLineShareNothing) {
    const std::vector<const char*> arguments = {"--output", "a.wav", "x"};
    OptionReader first(options, arguments);
    // This takes two arguments, "--output" and its value "a.wav", which leaves the first reader
    // standing at "x".
    ASSERT_TRUE(first.next().has_value());
    OptionReader second(options, arguments);
    // A position carried over from the first reader would make this return the operand "x" instead
    // of the option.
    const auto again = second.next();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->kind, FoundArgument::Kind::option);
    EXPECT_EQ(again->value, "a.wav");
    EXPECT_EQ(first.next()->kind, FoundArgument::Kind::operand);
    EXPECT_FALSE(first.next().has_value());
}

}  // namespace
}  // namespace quorvale
