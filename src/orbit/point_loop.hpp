#pragma once

#include <array>
#include <cstdint>

#include "device/graphics_surface.hpp"
#include "device/runtime.hpp"
#include "orbit/lorenz_stepper.hpp"
#include "orbit/orbit_types.hpp"
#include "orbit/singing.hpp"

namespace quorvale {

enum class ProjectionSource { x, y, z };

// The pixel formula of one plane: column = column_scale x source + column_offset,
// row = row_offset - row_scale x source; each product rounded once, then the offset applied.
// Scales and offsets are whole numbers, converted exactly to reals where they are used; held
// as integers they reach the x87 as one integer operand instead of an 80-bit load.
struct PlaneProjection {
    ProjectionSource column_source;
    std::int16_t column_scale;
    std::int16_t column_offset;
    ProjectionSource row_source;
    std::int16_t row_scale;
    std::int16_t row_offset;
};

enum class PointSound { silent, sung };

struct PlotProfile {
    Real step;
    int last_counter_value;
    PointSound sound;
};

// The three planes, in the order of OrbitPlane. The column offset is 325 on every plane,
// not the screen's centre column; rows grow downwards, so the source is subtracted.
inline constexpr std::array<PlaneProjection, 3> plane_projections = {{
    {ProjectionSource::x, 15, 325, ProjectionSource::y, 8, 250},   // XY
    {ProjectionSource::x, 15, 325, ProjectionSource::z, 10, 475},  // XZ
    {ProjectionSource::y, 10, 325, ProjectionSource::z, 7, 400},   // YZ
}};

// Silent and singing, in the order of SoundSetting. Both cover about 4 time units a pass.
inline constexpr std::array<PlotProfile, 2> plot_profiles = {{
    {silent_step, 10000, PointSound::silent},
    {singing_step, 1000, PointSound::sung},
}};

struct PixelPosition {
    Real column;
    Real row;
};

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

// How the point loop carries the state from point to point and the parameters through a
// pass: as they are with the x87; unpacked with the software real, so that the step unpacks
// and packs nothing (orbit/lorenz_stepper.hpp), and each point packs its state only for
// the projection and the observer. Packing an unpacked coordinate only takes its parts.
template <typename State>
[[gnu::always_inline]] inline auto carried_state(const State& state) {
    if constexpr (real_is_hardware) {
        return state;
    } else {
        return unpacked_state(state);
    }
}
template <typename Carried>
[[gnu::always_inline]] inline decltype(auto) packed_point_state(const Carried& state) {
    if constexpr (real_is_hardware) {
        return (state);
    } else {
        return packed_state<LorenzState>(state);
    }
}

template <typename Parameters>
[[gnu::always_inline]] inline auto carried_parameters_of(const Parameters& parameters) {
    if constexpr (real_is_hardware) {
        return parameters;
    } else {
        return unpacked_parameters(parameters);
    }
}
template <typename Number>
[[gnu::always_inline]] inline auto carried_step_of(Number step) {
    if constexpr (real_is_hardware) {
        return step;
    } else {
        return UnpackedSoftReal::operand(step);
    }
}

// What the point loop shows of each point once the point's work is done (plotted, sung in
// the singing profile, stepped, counted): the state it was drawn from, where it landed and
// the frequency it was sung at (0 when silent).
struct DrawnPoint {
    LorenzState state;
    PixelPlacement placement;
    std::int16_t frequency_hz;
};

// An observer of the point loop has `bool point_done(const DrawnPoint&)`, called after each
// point, whose result says whether the loop goes on. The orbit display watches nothing: its
// observer compiles to nothing, and so does the record of the point it would be handed.
struct NoPointObserver {
    [[gnu::always_inline]] static constexpr bool point_done(const DrawnPoint&) { return true; }
};

enum class PassEnd { completed, stopped_by_observer };

// The drawing of one pass, after its head has chosen the colour: from `orbit`, each point is
// plotted in `color` on the plane's projection (and sung in the singing profile), then the
// orbit steps on with the profile's step size, until the profile's last counter value + 1
// points are done; `orbit` is left at the first point of the next pass. Compiled for each
// plane and profile, so that the projection's factors, the step size and the pass length
// are constants of the loop and the silent loop carries no test of the sound setting. The
// orbit is worked on in a local copy, which stays in registers from point to point, and is
// handed back when the pass ends (also when the observer ends it early).
template <OrbitPlane plane, SoundSetting sound_setting, typename Observer>
PassEnd run_pass_points(LorenzState& orbit, const LorenzParameters& parameters, const std::int16_t color,
                        Observer& observer) {
    constexpr PlaneProjection projection = plane_projections[static_cast<int>(plane)];
    constexpr PlotProfile profile = plot_profiles[static_cast<int>(sound_setting)];
    auto carried = carried_state(orbit);
    // With the software real, the parameters and the step size are unpacked once a pass; the
    // x87's loop reads its parameters at their places in each point.
    [[maybe_unused]] const auto carried_parameters = carried_parameters_of(parameters);
    [[maybe_unused]] const auto carried_step = carried_step_of(profile.step);
    int n = 0;
    for (;;) {
        Real sigma{}, r{};
        if constexpr (real_is_hardware) {
            sigma = read_parameter_here(parameters.sigma);
            r = read_parameter_here(parameters.r);
        }
        const LorenzState& state = packed_point_state(carried);
        const LorenzState drawn_from = state;

        check_point();
        // plot_point, with b read between the rounding and the store.
        const PixelPosition position = project_point(projection, state);
        const PixelPlacement placement = place_pixel(position.column, position.row);
        Real b{};
        if constexpr (real_is_hardware) {
            b = read_parameter_here(parameters.b);
        }
        light_pixel(placement, color);
        check_fault();

        std::int16_t frequency_hz = 0;
        if constexpr (profile.sound == PointSound::sung) {
            check_point();
            frequency_hz = sing_point(state);
        }

        check_point();
        if constexpr (real_is_hardware) {
            lorenz_step_in<plane == OrbitPlane::xy ? ZStart::after_copy : ZStart::at_once>(
                carried, LorenzParameters{sigma, r, b}, profile.step);
        } else {
            lorenz_step_in(carried, carried_parameters, carried_step);
        }

        check_point();
        n = n + 1;
        check_fault();

        check_point();
        const bool pass_goes_on = n <= profile.last_counter_value;
        check_fault();
        if (!observer.point_done(DrawnPoint{drawn_from, placement, frequency_hz})) [[unlikely]] {
            orbit = packed_point_state(carried);
            return PassEnd::stopped_by_observer;
        }
        if (!pass_goes_on) {
            orbit = packed_point_state(carried);
            return PassEnd::completed;
        }
    }
}

// The same, with the plane and the sound setting chosen at run time.
template <typename Observer>
PassEnd run_pass(LorenzState& orbit, const LorenzParameters& parameters, OrbitPlane plane, SoundSetting sound,
                 std::int16_t color, Observer& observer) {
    const auto on_plane = [&]<OrbitPlane chosen_plane>() {
        if (sound == SoundSetting::on) {
            return run_pass_points<chosen_plane, SoundSetting::on>(orbit, parameters, color, observer);
        }
        return run_pass_points<chosen_plane, SoundSetting::off>(orbit, parameters, color, observer);
    };
    switch (plane) {
        case OrbitPlane::xy:
            return on_plane.template operator()<OrbitPlane::xy>();
        case OrbitPlane::xz:
            return on_plane.template operator()<OrbitPlane::xz>();
        case OrbitPlane::yz:
            break;
    }
    return on_plane.template operator()<OrbitPlane::yz>();
}

}  // namespace quorvale
