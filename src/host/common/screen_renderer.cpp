#include "host/common/screen_renderer.hpp"
// Placeholder until this unit is written.
namespace quorvale {
void render_screen(const ScreenMemory&, std::uint64_t, Picture& picture) {
    picture.width = graphics_width;
    picture.height = graphics_height;
    picture.argb.assign(graphics_width * graphics_height, 0xFF000000u);
}
}  // namespace quorvale
