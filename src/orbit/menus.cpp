/*
 * Asks the user for the orbit's plane, the sound setting and the three Lorenz parameters. Both
 * menus share one polling loop, driven by a table of screen lines and a table of accepted keys;
 * leaving a menu with the exit key comes back as an empty optional. The chosen plane is then
 * passed to the parameter prompts, which use it only for their heading.
 */
#include "orbit/menus.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "device/keyboard.hpp"
#include "device/numeric_entry.hpp"
#include "device/runtime.hpp"
#include "device/text_console.hpp"
#include "orbit/random_source.hpp"
#include "orbit/text_lines.hpp"

namespace quorvale {

namespace {

constexpr std::array<TextLine, 4> plane_menu = {{
    {7, 10, "1 - LORENZ ORBITS XY"},
    {8, 10, "2 - LORENZ ORBITS XZ"},
    {9, 10, "3 - LORENZ ORBITS YZ"},
    {12, 10, "Pik 1,2, or 3, (x to exit)"},
}};

constexpr std::array<TextLine, 3> sound_menu = {{
    {8, 10, "0 - Sound / Delay  OFF"},
    {9, 10, "1 - Sound / Delay  ON!"},
    {12, 10, "Choose an option  (x to exit)"},
}};

// The keys are compared as poll_key gives them: the same bytes and the same length, so an
// upper-case X or a two-byte extended key never matches.
constexpr std::string_view exit_key = "x";

// Ties a key to the value its menu returns. The screen lines are a separate table, so a new option
// needs an entry in both.
template <typename Choice>
struct AcceptedKey {
    std::string_view key;
    Choice choice;
};

constexpr std::array<AcceptedKey<OrbitPlane>, 3> plane_keys = {{
    {"1", OrbitPlane::xy},
    {"2", OrbitPlane::xz},
    {"3", OrbitPlane::yz},
}};

constexpr std::array<AcceptedKey<SoundSetting>, 2> sound_keys = {{
    {"0", SoundSetting::off},
    {"1", SoundSetting::on},
}};

constexpr std::int16_t heading_row = 8;
constexpr std::int16_t prompt_row = 10;
constexpr std::int16_t dialogue_column = 10;

std::string_view plane_heading(OrbitPlane plane) {
    switch (plane) {
        case OrbitPlane::xy:
            return "LORENZ ORBITS XY";
        case OrbitPlane::xz:
            return "LORENZ ORBITS XZ";
        case OrbitPlane::yz:
            return "LORENZ ORBITS YZ";
    }
    return {};
}

// Draws the lines once, then polls until a key decides. With the plane menu, "2" is not the exit
// key, matches the second entry and returns OrbitPlane::xz; "4" matches nothing and the loop polls
// again. The array sizes are deduced, so tables may grow without a change here.
template <typename Choice, std::size_t line_count, std::size_t key_count>
std::optional<Choice> run_menu(const std::array<TextLine, line_count>& lines,
                               const std::array<AcceptedKey<Choice>, key_count>& keys) {
    check_point();
    clear_screen();
    for (const TextLine& line : lines) {
        show_line(line);
    }
    // The keyboard is polled without a pause; every key that is not accepted is dropped.
    for (;;) {
        check_point();
        const std::string key = poll_key();
        check_point();
        if (key == exit_key) {
            return std::nullopt;
        }
        check_point();
        for (const auto& accepted : keys) {
            if (key == accepted.key) {
                return accepted.choice;
            }
        }
    }
}

}  // namespace

std::optional<OrbitPlane> choose_plane() {
    return run_menu(plane_menu, plane_keys);
}

std::optional<SoundSetting> choose_sound() {
    return run_menu(sound_menu, sound_keys);
}

// Unlike the menus, this has no exit path: it returns after all three numbers are read.
LorenzParameters enter_parameters(OrbitPlane plane) {
    struct Prompt {
        std::string_view text;
        // A pointer to member lets one loop store each answer in its own field, so the order of
        // the table sets only the order of the questions.
        Real LorenzParameters::*parameter;
    };
    constexpr std::array<Prompt, 3> prompts = {{
        {"Enter a value for Prandtl Number (try 10) ", &LorenzParameters::sigma},
        {"Entre a value for Rayleigh Number (try 28) ", &LorenzParameters::r},
        {"Entre a value for 3D Parametre (try 2.7) ", &LorenzParameters::b},
    }};
    LorenzParameters parameters{};
    for (const Prompt& prompt : prompts) {
        check_point();
        // Each prompt starts on a cleared screen, so the heading has to be drawn again every time.
        clear_screen();
        show_line({heading_row, dialogue_column, plane_heading(plane)});
        check_point();
        locate(prompt_row, dialogue_column);
        check_point();
        // Drawn inside the loop, so each prompt gets its own random colour.
        set_colors(random_bright_color());
        check_point();
        const Real value = read_number(prompt.text);
        check_point();
        parameters.*prompt.parameter = value;
        check_fault();
    }
    return parameters;
}

}  // namespace quorvale
