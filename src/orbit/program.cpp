/*
 * Runs the program from start-up to exit: after the title screen it cycles through plane, sound,
 * parameters and display until an exit choice or the F1 trap leads to exit_program.
 */
#include "orbit/program.hpp"

#include "device/clock.hpp"
#include "device/graphics_surface.hpp"
#include "device/runtime.hpp"
#include "device/text_console.hpp"
#include "orbit/chimes.hpp"
#include "orbit/menus.hpp"
#include "orbit/orbit_display.hpp"
#include "orbit/random_source.hpp"
#include "orbit/title_screen.hpp"

namespace quorvale {

namespace {
constexpr std::int16_t text_mode = 0;
}

void program_main() {
    check_point();
    trap_key(trap_key_f1, exit_program);
    check_point();
    const Real seconds_since_midnight = time_of_day_ticks() * seconds_per_tick;
    check_fault();
    // Must come before the title screen, whose colours and notes already draw from the generator.
    seed_random_unit(seconds_since_midnight);
    check_point();
    show_title_screen();
    // The main cycle: every answer is asked for afresh, nothing is remembered.
    for (;;) {
        check_point();
        const auto plane = choose_plane();
        if (!plane) {
            // This never returns, so *plane below is read only when a choice was made.
            exit_program();
        }
        check_point();
        const auto sound = choose_sound();
        if (!sound) {
            exit_program();
        }
        check_point();
        const LorenzParameters parameters = enter_parameters(*plane);
        check_point();
        run_orbit_display(*plane, *sound, parameters);
        check_point();
        // The display returns in graphics mode, so text mode is set before the next menu.
        set_screen_mode(text_mode);
    }
}

void exit_program() {
    check_point();
    falling_chime();
    check_point();
    clear_screen();
    check_point();
    end_program();
}

}  // namespace quorvale
