#include "orbit/orbit_display.hpp"

#include <array>
#include <string>

#include "device/frame.hpp"
#include "device/graphics_surface.hpp"
#include "device/keyboard.hpp"
#include "device/text_console.hpp"
#include "orbit/lorenz_stepper.hpp"
#include "orbit/random_source.hpp"
#include "orbit/singing.hpp"

namespace quorvale {

namespace {

// The three planes, in the order of OrbitPlane. The column offset is 325 on every plane,
// not the screen's centre column; rows grow downwards, so the source is subtracted.
constexpr std::array<PlaneProjection, 3> plane_projections = {{
    {ProjectionSource::x, 15, 325, ProjectionSource::y, 8, 250},   // XY
    {ProjectionSource::x, 15, 325, ProjectionSource::z, 10, 475},  // XZ
    {ProjectionSource::y, 10, 325, ProjectionSource::z, 7, 400},   // YZ
}};

// Silent and singing, in the order of SoundSetting. Both cover about 4 time units a pass.
constexpr std::array<PlotProfile, 2> plot_profiles = {{
    {silent_step, 10000, PointSound::silent},
    {singing_step, 1000, PointSound::sung},
}};

constexpr char escape_character = 27;

[[gnu::always_inline]] inline Real source_value(const LorenzState& state, ProjectionSource source) {
    switch (source) {
        case ProjectionSource::x:
            return state.x;
        case ProjectionSource::y:
            return state.y;
        case ProjectionSource::z:
            break;
    }
    return state.z;
}

[[gnu::always_inline]] inline PixelPosition project_point(const PlaneProjection& projection, const LorenzState& state) {
    const Real column_product =
        static_cast<Real>(projection.column_scale) * source_value(state, projection.column_source);
    const Real column = column_product + static_cast<Real>(projection.column_offset);
    const Real row_product = static_cast<Real>(projection.row_scale) * source_value(state, projection.row_source);
    const Real row = static_cast<Real>(projection.row_offset) - row_product;
    return {column, row};
}

// Reads an 80-bit parameter at this place of the point loop, and not where the compiler
// would put it. The x87 loads an 80-bit operand with a microcoded load, and some processors
// (AMD's Zen among them) hold such a load back until the address of every earlier store is
// known; the address of the pixel store comes out of the rounding of the projection only
// late. So the step's three parameters are read before the pixel is stored and stay in
// registers until the step: sigma and r at the head of the point, b once the projection has
// been rounded, which has by then given its x87 registers back. Read after the store, the
// loop runs at two thirds of the step's speed.
[[gnu::always_inline]] inline Real read_parameter_here(const Real& parameter) {
    return read_here(parameter);
}

// The drawing of a pass, compiled for each plane and profile, so that the projection's
// factors, the step size and the pass length are constants of the loop and the silent loop
// carries no test of the sound setting. The orbit is worked on in a local copy, which stays
// in registers from point to point, and is handed back when the pass is done.
template <OrbitPlane plane, SoundSetting sound_setting>
void draw_pass_points(LorenzState& orbit, const LorenzParameters& parameters, const std::int16_t color) {
    constexpr PlaneProjection projection = plane_projections[static_cast<int>(plane)];
    constexpr PlotProfile profile = plot_profiles[static_cast<int>(sound_setting)];
    LorenzState state = orbit;
    int n = 0;
    for (;;) {
        const Real sigma = read_parameter_here(parameters.sigma);
        const Real r = read_parameter_here(parameters.r);

        check_point();
        // plot_point, with b read between the rounding and the store.
        const PixelPosition position = project_point(projection, state);
        const PixelPlacement placement = place_pixel(position.column, position.row);
        const Real b = read_parameter_here(parameters.b);
        light_pixel(placement, color);
        check_fault();

        if constexpr (profile.sound == PointSound::sung) {
            check_point();
            sing_point(state);
        }

        check_point();
        lorenz_step(state, {sigma, r, b}, profile.step);

        check_point();
        n = n + 1;
        check_fault();

        check_point();
        const bool pass_goes_on = n <= profile.last_counter_value;
        check_fault();
        if (!pass_goes_on) {
            orbit = state;
            return;
        }
    }
}

template <OrbitPlane plane>
void draw_pass_on_plane(LorenzState& orbit, const LorenzParameters& parameters, SoundSetting sound,
                        std::int16_t color) {
    if (sound == SoundSetting::on) {
        draw_pass_points<plane, SoundSetting::on>(orbit, parameters, color);
    } else {
        draw_pass_points<plane, SoundSetting::off>(orbit, parameters, color);
    }
}

}  // namespace

const PlaneProjection& plane_projection(OrbitPlane plane) {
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
    switch (plane) {
        case OrbitPlane::xy:
            draw_pass_on_plane<OrbitPlane::xy>(state, parameters, sound, color);
            return;
        case OrbitPlane::xz:
            draw_pass_on_plane<OrbitPlane::xz>(state, parameters, sound, color);
            return;
        case OrbitPlane::yz:
            draw_pass_on_plane<OrbitPlane::yz>(state, parameters, sound, color);
            return;
    }
}

void run_orbit_display(OrbitPlane plane, SoundSetting sound, const LorenzParameters& parameters) {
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
