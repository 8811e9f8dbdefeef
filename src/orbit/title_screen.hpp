#pragma once

namespace quorvale {

// The opening screen: the four text lines, the note border, the rising chime and the frame
// redrawn in new colours until a key is read (and dropped).
void show_title_screen();
void draw_note_border();
void draw_frame();

}  // namespace quorvale
