#include "orbit/orbit_display.hpp"

#include <string>

#include "device/graphics_surface.hpp"
#include "device/keyboard.hpp"
#include "device/runtime.hpp"
#include "device/text_console.hpp"
#include "orbit/lorenz_stepper.hpp"
#include "orbit/random_source.hpp"
#include "orbit/singing.hpp"

namespace quorvale {

namespace {

constexpr char escape_character = 27;

}  // namespace

const PlaneProjection& plane_projection(OrbitPlane plane) {
    // The enumerator's value is the index, so the table must keep OrbitPlane's order: xz is 1 and
    // picks the XZ row.
    return plane_projections[static_cast<int>(plane)];
}

const PlotProfile& plot_profile(SoundSetting sound) {
    return plot_profiles[static_cast<int>(sound)];
}

PixelPosition project(const PlaneProjection& projection, const LorenzState& state) {
    return project_point(projection, state);
}

void draw_pass(LorenzState& state, const LorenzParameters& parameters, OrbitPlane plane, SoundSetting sound,
               std::int16_t color) {
    NoPointObserver nobody;
    run_pass(state, parameters, plane, sound, color, nobody);
}

void run_orbit_display(OrbitPlane plane, SoundSetting sound, const LorenzParameters& parameters) {
    // A host that fixes the passes' colours (for a reproducible recording) seeds them here.
    seed_pass_colors_when_fixed();

    check_point();
    set_screen_mode(screen_mode_graphics);

    check_point();
    set_colors(0, 0);

    // The pass loop is compiled for each plane and profile; draw_pass picks it.
    check_point();

    check_point();
    const LorenzState start = lorenz_start_state();
    LorenzState state;
    state.x = start.x;
    check_fault();
    state.y = start.y;
    check_fault();
    state.z = start.z;
    check_fault();

    for (;;) {
        check_point();
        const std::string key = poll_key();
        if (key.size() == 1 && key[0] == escape_character) {
            return;
        }

        // n = 0: the point counter lives in the pass loop of draw_pass and starts there at 0.
        check_point();
        check_fault();

        check_point();
        const std::int16_t color = random_bright_color();
        check_fault();

        draw_pass(state, parameters, plane, sound, color);
    }
}

}  // namespace quorvale
