/*
 * Steps the orbit from its start state, drops the leading points, then turns each following state
 * into a pixel through the plane's projection and the pixel placement.
 */
#include "attractor_path.hpp"

#include "device/graphics_surface.hpp"
#include "device/numeric_entry.hpp"
#include "orbit/lorenz_stepper.hpp"
#include "orbit/orbit_display.hpp"

namespace quorvale::icon {

std::vector<PicturePoint> attractor_path(std::size_t skipped_points, std::size_t point_count) {
    // The parameters as a user types them at the prompts.
    const LorenzParameters parameters{parse_number("10"), parse_number("28"), parse_number("2.6666667")};
    const PlaneProjection& projection = plane_projection(OrbitPlane::xz);
    const PlotProfile& profile = plot_profile(SoundSetting::on);

    LorenzState state = lorenz_start_state();
    for (std::size_t step = 0; step < skipped_points; ++step) {
        lorenz_step(state, parameters, profile.step);
    }
    std::vector<PicturePoint> path;
    path.reserve(point_count);
    for (std::size_t index = 0; index < point_count; ++index) {
        const PixelPosition position = project(projection, state);
        const PixelPlacement pixel = place_pixel(position.column, position.row);
        path.push_back({pixel.column, pixel.row});
        // Stepping comes after the point is stored, so with nothing skipped the start state itself
        // is the first point, and point n lies skipped_points + n steps from the start.
        lorenz_step(state, parameters, profile.step);
    }
    return path;
}

}  // namespace quorvale::icon
