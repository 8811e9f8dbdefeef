#pragma once

#include <cstdint>
#include <version>

#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace quorvale {

// The place of a call in the source: a run-time error reports the source line of the
// statement that failed, and the device services take it as a defaulted argument.
// BuiltinSourceLocation gives it from the compiler's builtins, for C++ libraries without
// <source_location> (emscripten's libc++ among them). The compiler fills in the defaulted
// arguments at the outermost call, as it does for the standard type, so both give the same
// line for the same statement.
class BuiltinSourceLocation {
public:
    static constexpr BuiltinSourceLocation current(const char* file_name = __builtin_FILE(),
                                                   const char* function_name = __builtin_FUNCTION(),
                                                   std::uint_least32_t line = __builtin_LINE()) noexcept {
        BuiltinSourceLocation location;
        location.file_name_ = file_name;
        location.function_name_ = function_name;
        location.line_ = line;
        return location;
    }

    constexpr BuiltinSourceLocation() noexcept = default;
    constexpr std::uint_least32_t line() const noexcept { return line_; }
    constexpr std::uint_least32_t column() const noexcept { return 0; }
    constexpr const char* file_name() const noexcept { return file_name_; }
    constexpr const char* function_name() const noexcept { return function_name_; }

private:
    const char* file_name_ = "";
    const char* function_name_ = "";
    std::uint_least32_t line_ = 0;
};

#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
using SourceLocation = BuiltinSourceLocation;
#endif

}  // namespace quorvale
