#include "platform/source_location.hpp"

#include <gtest/gtest.h>

#include <source_location>

namespace quorvale {
namespace {

// The services take the caller's place as a defaulted argument, often through an inline
// wrapper that passes its own defaulted argument on; the line must be the outermost call's.
std::uint_least32_t builtin_line_of_call(BuiltinSourceLocation where = BuiltinSourceLocation::current()) {
    return where.line();
}
std::uint_least32_t builtin_line_through_wrapper(BuiltinSourceLocation where = BuiltinSourceLocation::current()) {
    return builtin_line_of_call(where);
}
std::uint_least32_t standard_line_of_call(std::source_location where = std::source_location::current()) {
    return where.line();
}

TEST(SourceLocation, TheBuiltinShimGivesTheLineOfTheOutermostCallAsTheStandardTypeDoes) {
    // clang-format off
    const std::uint_least32_t builtin = builtin_line_of_call(); const std::uint_least32_t standard = standard_line_of_call();
    // clang-format on
    EXPECT_EQ(builtin, standard);
    const std::uint_least32_t through_wrapper = builtin_line_through_wrapper();
    EXPECT_EQ(through_wrapper, standard_line_of_call() - 1);
    EXPECT_STREQ(BuiltinSourceLocation::current().file_name(), std::source_location::current().file_name());
}

}  // namespace
}  // namespace quorvale
