#include "orbit/orbit_display.hpp"
// Placeholder until this unit is written.
namespace quorvale {
const PlaneProjection& plane_projection(OrbitPlane) {
    static const PlaneProjection projection{};
    return projection;
}
const PlotProfile& plot_profile(SoundSetting) {
    static const PlotProfile profile{};
    return profile;
}
PixelPosition project(const PlaneProjection&, const LorenzState&) { return {}; }
void run_orbit_display(OrbitPlane, SoundSetting, const LorenzParameters&) {}
}  // namespace quorvale
