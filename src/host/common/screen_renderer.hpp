#pragma once

#include <cstdint>
#include <vector>

#include "device/screen_memory.hpp"

namespace quorvale {

// Text modes are shown as the VGA shows 80 x 25: 9-dot cells of 16 lines, 720 x 400;
// graphics mode as its 640 x 480 pixels. Both are meant to be shown at 4:3.
inline constexpr int text_picture_width = 720;
inline constexpr int text_picture_height = 400;

inline constexpr int text_cell_width = 9;
inline constexpr int text_cell_height = 16;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;  // width x height, row-major, 0xAARRGGBB
};

// The colour a 6-bit palette value shows: each primary 0, 1/3, 2/3 or full.
constexpr std::uint32_t palette_value_to_argb(std::uint8_t value) {
    const auto primary = [value](int two_thirds_bit, int one_third_bit) -> std::uint32_t {
        return ((value >> two_thirds_bit) & 1) * 0xAA + ((value >> one_third_bit) & 1) * 0x55;
    };
    return 0xFF000000u | (primary(2, 5) << 16) | (primary(1, 4) << 8) | primary(0, 3);
}

// The VGA's text timing: whether blinking characters are shown, and whether the blinking
// cursor is, `elapsed_ms` after the window opened.
bool blinking_characters_shown(std::uint64_t elapsed_ms);
bool blinking_cursor_shown(std::uint64_t elapsed_ms);
// The first moment after `elapsed_ms` at which the cursor's blink changes phase (the
// characters' blink changes at every other one): when a host that draws only on change must
// look at a blinking screen again.
std::uint64_t next_blink_change_ms(std::uint64_t elapsed_ms);

// Draws one 9 x 16 text cell at `out` (a row of the picture is `stride` pixels): the glyph
// of `code` in `foreground` on `background`, with the ninth dot of the line-drawing codes,
// and the cursor's underline in `cursor` when `cursor_here`.
void draw_text_cell(std::uint32_t* out, int stride, std::uint8_t code, std::uint32_t foreground,
                    std::uint32_t background, bool cursor_here, std::uint32_t cursor);

// Converts the current screen memory into `picture` (resized as needed). `elapsed_ms`,
// the time since the window opened, sets the phase of blinking characters and the cursor.
void render_screen(const ScreenMemory& screen, std::uint64_t elapsed_ms, Picture& picture);

}  // namespace quorvale
