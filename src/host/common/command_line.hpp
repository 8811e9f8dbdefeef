#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvale {

// What the desktop program's command line asks for. Without arguments every field keeps
// its default and the program runs as it always has.
struct DesktopOptions {
    bool fullscreen = false;
    // Where to keep a WAV copy of everything the speaker plays, when asked for.
    std::optional<std::string> record_audio_path;
    // Calm flashing: the title's frame takes new colours at most three times a second.
    bool reduced_motion = false;
    // Run in the terminal the program was started from instead of a window.
    bool terminal = false;
    // In the terminal, draw the orbit as sixel graphics without asking the terminal first.
    bool sixel = false;
    // Fixes the passes' colours: each orbit display seeds them from this (seed_pass_colors),
    // where by default they follow the time of day the program started at.
    std::optional<std::uint64_t> seed;
    // Where to record a video of the picture and the speaker from the start (.mp4, .webm
    // or .mkv), when asked for.
    std::optional<std::string> record_video_path;
    friend bool operator==(const DesktopOptions&, const DesktopOptions&) = default;
};

// The outcome of reading the command line: run with the options, or end at once with a
// status after writing the given text (help and version to standard output, a usage
// error to standard error).
struct CommandLine {
    enum class Action { run, finish };
    Action action = Action::run;
    DesktopOptions options;
    int exit_status = 0;
    std::string standard_output;
    std::string standard_error;
};

inline constexpr int usage_error_status = 2;

// One option of the desktop program's command line: the one place its words are written.
// The reader, --help, the usage line and a missing value's complaint all take them from here.
struct DesktopOption {
    std::string_view name;  // with its dashes: "--record-audio"
    char alias = '\0';      // 'h' stands for "-h"; '\0' for none
    // The word that stands for its value in --help and the usage line ("FILE.wav"); empty
    // for an option without a value.
    std::string_view value;
    // What the option needs when its value is missing: "option '--seed' needs " and this.
    std::string_view needs;
    // Its lines in --help, already wrapped, each but the last ended by '\n'.
    std::string_view help;
    // Whether the usage line names it: the options of a run do, those that only print and
    // exit (--help, --version) do not.
    bool in_usage_line = true;
    // The option it works only with, inside whose brackets the usage line names it.
    std::string_view only_with;
};

// Every option, in the order --help lists them.
std::span<const DesktopOption> desktop_options();

// Reads the arguments after the program name, GNU style, against desktop_options(): each
// option with a value takes it also as --name=VALUE; "--" ends the options. Only whole names
// count (no abbreviations). The program takes no other argument: anything else, and
// anything after "--", is a usage error (status 2), as is an option without the one it
// works only with.
CommandLine read_command_line(std::span<const char* const> arguments, std::string_view version);

// The --help text.
std::string usage_text();

// The usage line a usage error shows: "Usage: quorvale [--fullscreen] ...".
std::string desktop_usage_line();

}  // namespace quorvale
