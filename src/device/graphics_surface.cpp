#include "device/graphics_surface.hpp"
// Placeholder until this unit is written.
namespace quorvale {
void set_screen_mode(std::int16_t mode, std::source_location) {
    screen_memory.bios_mode.store(mode == 12 ? bios_mode_graphics : bios_mode_text);
}
void restore_start_up_display_mode() { screen_memory.bios_mode.store(bios_mode_start_up_text); }
void set_graphics_colors(std::optional<std::int16_t>, std::optional<std::int16_t>) {}
void clear_graphics_surface() {}
std::uint8_t graphics_drawing_color() { return 15; }
}  // namespace quorvale
