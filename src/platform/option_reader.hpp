#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace quorvale {

// An option a program's command line takes: "--name", with perhaps a one-letter alias
// ("-h"), and perhaps a value, given as "--name VALUE" or "--name=VALUE".
struct OptionName {
    enum class Value { none, required };
    std::string_view name;  // with its dashes: "--record-audio"
    Value value = Value::none;
    char alias = '\0';  // '\0' for none; 'h' stands for "-h"
};

// One argument, or an option with its value, as the reader found it.
struct FoundArgument {
    enum class Kind {
        // One of the options: `option` is its place in the table, `value` its value when
        // it takes one (perhaps empty).
        option,
        // No option: an argument that does not start with '-', "-" itself, an empty one,
        // and every argument after "--".
        operand,
        // "--" itself, which ends the options.
        end_of_options,
        // An argument that starts with '-' and names none of the options: `name` is its
        // text before any '='. Only whole names count (no abbreviations), a short alias
        // only alone ("-hh" is no option), and an option without a value given one
        // ("--fullscreen=yes") is unknown as well.
        unknown_option,
        // An option that takes a value came last, with none after it: `option` says which.
        missing_value,
    };
    Kind kind = Kind::operand;
    std::size_t option = 0;
    // The argument as it was given (the option's, for a value in the next argument).
    std::string_view argument;
    // The option's name as given: the argument, or its text before '='.
    std::string_view name;
    std::string_view value;
};

// Reads a command line's arguments (those after the program's name) one at a time, in
// order, against a table of options. Unlike getopt it keeps no global state and never
// reorders the arguments, and it takes no abbreviations; what an argument means, and
// which are errors, is left to the caller. A null argument reads as an empty one, and as
// no value after an option that takes one.
class OptionReader {
public:
    OptionReader(std::span<const OptionName> options, std::span<const char* const> arguments)
        : options_(options), arguments_(arguments) {}

    // The next argument, or nothing once every one has been read. An option that takes a
    // value and has none after '=' takes the next argument as its value, whatever it is.
    std::optional<FoundArgument> next();

private:
    std::optional<std::size_t> option_named(std::string_view name) const;
    std::optional<std::size_t> option_aliased(std::string_view argument) const;

    std::span<const OptionName> options_;
    std::span<const char* const> arguments_;
    std::size_t index_ = 0;
    bool options_ended_ = false;
};

}  // namespace quorvale
