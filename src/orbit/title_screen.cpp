#include "orbit/title_screen.hpp"
// Placeholder until this unit is written.
namespace quorvale {
void show_title_screen() {}
void draw_note_border() {}
void draw_frame() {}
}  // namespace quorvale
