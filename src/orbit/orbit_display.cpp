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

[[gnu::always_inline]] inline PixelPosition project_point(const PlaneProjection& projection,
                                                          const LorenzState& state) {
    const Real column_product = projection.column_scale * source_value(state, projection.column_source);
    const Real column = column_product + projection.column_offset;
    const Real row_product = projection.row_scale * source_value(state, projection.row_source);
    const Real row = projection.row_offset - row_product;
    return {column, row};
}

// The point loop, compiled once per profile so that the silent loop carries no test of the
// sound setting.
template <PointSound sound>
void draw_pass_points(LorenzState& state, const LorenzParameters& parameters, const PlaneProjection& projection,
                      const Real step, const int last_counter_value, const std::int16_t color) {
    int n = 0;
    for (;;) {
        check_point();
        const PixelPosition position = project_point(projection, state);
        plot_point(position.column, position.row, color);
        check_fault();

        if constexpr (sound == PointSound::sung) {
            check_point();
            sing_point(state);
        }

        check_point();
        lorenz_step(state, parameters, step);

        check_point();
        n = n + 1;
        check_fault();

        check_point();
        const bool pass_goes_on = n <= last_counter_value;
        check_fault();
        if (!pass_goes_on) {
            return;
        }
    }
}

}  // namespace

const PlaneProjection& plane_projection(OrbitPlane plane) { return plane_projections[static_cast<int>(plane)]; }

const PlotProfile& plot_profile(SoundSetting sound) { return plot_profiles[static_cast<int>(sound)]; }

PixelPosition project(const PlaneProjection& projection, const LorenzState& state) {
    return project_point(projection, state);
}

void draw_pass(LorenzState& state, const LorenzParameters& parameters, const PlaneProjection& projection,
               const PlotProfile& profile, std::int16_t color) {
    if (profile.sound == PointSound::sung) {
        draw_pass_points<PointSound::sung>(state, parameters, projection, profile.step, profile.last_counter_value,
                                           color);
    } else {
        draw_pass_points<PointSound::silent>(state, parameters, projection, profile.step,
                                             profile.last_counter_value, color);
    }
}

void run_orbit_display(OrbitPlane plane, SoundSetting sound, const LorenzParameters& parameters) {
    check_point();
    set_screen_mode(screen_mode_graphics);

    check_point();
    set_colors(0, 0);

    check_point();
    const PlotProfile& profile = plot_profile(sound);
    const PlaneProjection& projection = plane_projection(plane);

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

        // The point counter belongs to the pass loop; its reset at the head is the loop's start.
        check_point();
        check_fault();

        check_point();
        const std::int16_t color = random_bright_color();
        check_fault();

        draw_pass(state, parameters, projection, profile, color);
    }
}

}  // namespace quorvale
