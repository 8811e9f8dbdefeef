/*
 * Turns a command line into a sequence of FoundArguments, one per call of next. Each call settles
 * operands and "--" first, then looks the argument up by whole name or alias, and last finds its
 * value, which may use up a second argument. index_ and options_ended_ carry the position from
 * call to call.
 */
#include "platform/option_reader.hpp"

namespace quorvale {

std::optional<std::size_t> OptionReader::option_named(std::string_view name) const {
    for (std::size_t index = 0; index < options_.size(); ++index) {
        if (options_[index].name == name) {
            return index;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> OptionReader::option_aliased(std::string_view argument) const {
    if (argument.size() != 2 || argument[0] != '-') {
        return std::nullopt;
    }
    for (std::size_t index = 0; index < options_.size(); ++index) {
        if (options_[index].alias != '\0' && options_[index].alias == argument[1]) {
            return index;
        }
    }
    return std::nullopt;
}

std::optional<FoundArgument> OptionReader::next() {
    if (index_ >= arguments_.size()) {
        return std::nullopt;
    }
    const char* const given = arguments_[index_++];
    FoundArgument found;
    found.argument = given != nullptr ? given : "";
    found.name = found.argument;
    const std::string_view argument = found.argument;
    // options_ended_ is tested first, so after "--" even a second "--" is an operand.
    if (options_ended_ || argument.empty() || argument[0] != '-' || argument == "-") {
        found.kind = FoundArgument::Kind::operand;
        return found;
    }
    if (argument == "--") {
        options_ended_ = true;
        found.kind = FoundArgument::Kind::end_of_options;
        return found;
    }
    std::optional<std::string_view> joined_value;
    std::optional<std::size_t> option;
    if (argument.starts_with("--")) {
        const std::size_t equals = argument.find('=');
        // Without '=' the position is npos and substr keeps the whole argument. "--name=a=b"
        // splits at the first '=' into "--name" and "a=b"; "--name=" gives an empty value that
        // still counts as given.
        found.name = argument.substr(0, equals);
        if (equals != std::string_view::npos) {
            joined_value = argument.substr(equals + 1);
        }
        option = option_named(found.name);
    } else {
        option = option_aliased(argument);
    }
    const bool takes_value = option && options_[*option].value == OptionName::Value::required;
    if (!option || (joined_value && !takes_value)) {
        found.kind = FoundArgument::Kind::unknown_option;
        return found;
    }
    found.option = *option;
    found.kind = FoundArgument::Kind::option;
    if (!takes_value) {
        return found;
    }
    if (joined_value) {
        found.value = *joined_value;
    } else if (index_ < arguments_.size() && arguments_[index_] != nullptr) {
        // Advancing index_ here keeps the value from being read again as an argument: in "--name
        // --" the "--" is a value and does not end the options.
        found.value = arguments_[index_++];
    } else {
        found.kind = FoundArgument::Kind::missing_value;
    }
    return found;
}

}  // namespace quorvale
