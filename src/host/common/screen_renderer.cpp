#include "host/common/screen_renderer.hpp"

#include <array>

#include "host/common/cp437_font.hpp"

namespace quorvale {

namespace {

// The VGA shows text in cells 9 dots wide; the ninth dot repeats the eighth only for the
// line-drawing codes C0h-DFh, so that their horizontal strokes join up.
constexpr int cell_width = text_cell_width;
constexpr std::uint8_t first_line_drawing_code = 0xC0;
constexpr std::uint8_t last_line_drawing_code = 0xDF;

// The VGA counts blinking in frames of its 70 Hz text refresh: the cursor changes every 8
// frames, blinking characters every 16.
constexpr std::uint64_t vga_frames_per_second = 70;
constexpr std::uint64_t cursor_blink_half_period_frames = 8;
constexpr std::uint64_t character_blink_half_period_frames = 16;
// The BIOS cursor of a 16-line character cell: an underline on lines 13 and 14.
constexpr int cursor_first_line = 13;
constexpr int cursor_last_line = 14;

constexpr std::uint8_t blink_attribute_bit = 0x80;

bool phase_on(std::uint64_t elapsed_ms, std::uint64_t half_period_frames) {
    const std::uint64_t frames = elapsed_ms * vga_frames_per_second / 1000;
    return (frames / half_period_frames) % 2 == 0;
}

void size_picture(Picture& picture, int width, int height) {
    picture.width = width;
    picture.height = height;
    // Once the picture has held the larger mode, switching modes reuses its storage.
    picture.argb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
}

std::array<std::uint32_t, 16> shown_colors(const ScreenMemory& screen) {
    std::array<std::uint32_t, 16> colors{};
    for (std::size_t index = 0; index < colors.size(); ++index) {
        colors[index] = palette_value_to_argb(screen.palette[index].load(std::memory_order_relaxed) & 0x3F);
    }
    return colors;
}

void render_graphics(const ScreenMemory& screen, Picture& picture) {
    size_picture(picture, graphics_width, graphics_height);
    const auto colors = shown_colors(screen);
    std::uint32_t* out = picture.argb.data();
    for (std::size_t index = 0; index < screen.pixels.size(); ++index) {
        out[index] = colors[screen.pixels[index].load(std::memory_order_relaxed) & 15];
    }
}

void render_text(const ScreenMemory& screen, std::uint64_t elapsed_ms, Picture& picture) {
    size_picture(picture, text_picture_width, text_picture_height);
    const auto colors = shown_colors(screen);
    const bool blinking_shown = blinking_characters_shown(elapsed_ms);
    const bool cursor_shown =
        screen.cursor_visible.load(std::memory_order_relaxed) && blinking_cursor_shown(elapsed_ms);
    const int cursor_row = screen.cursor_row.load(std::memory_order_relaxed);
    const int cursor_column = screen.cursor_column.load(std::memory_order_relaxed);

    std::uint32_t* const out = picture.argb.data();
    for (int row = 0; row < text_rows; ++row) {
        for (int column = 0; column < text_columns; ++column) {
            const std::uint16_t cell = screen.cells[row * text_columns + column].load(std::memory_order_relaxed);
            const std::uint8_t code = static_cast<std::uint8_t>(cell & 0xFF);
            const std::uint8_t attribute = static_cast<std::uint8_t>(cell >> 8);
            const std::uint32_t background = colors[(attribute >> 4) & 7];
            const std::uint32_t foreground =
                (attribute & blink_attribute_bit) && !blinking_shown ? background : colors[attribute & 15];
            const bool cursor_here = cursor_shown && row + 1 == cursor_row && column + 1 == cursor_column;
            draw_text_cell(out + (row * glyph_height) * text_picture_width + column * cell_width, text_picture_width,
                           code, foreground, background, cursor_here, colors[attribute & 15]);
        }
    }
}

}  // namespace

bool blinking_characters_shown(std::uint64_t elapsed_ms) {
    return phase_on(elapsed_ms, character_blink_half_period_frames);
}

bool blinking_cursor_shown(std::uint64_t elapsed_ms) {
    return phase_on(elapsed_ms, cursor_blink_half_period_frames);
}

std::uint64_t next_blink_change_ms(std::uint64_t elapsed_ms) {
    const std::uint64_t phase = elapsed_ms * vga_frames_per_second / 1000 / cursor_blink_half_period_frames;
    const std::uint64_t next_frame = (phase + 1) * cursor_blink_half_period_frames;
    // The first whole millisecond whose frame count has reached the next phase.
    return (next_frame * 1000 + vga_frames_per_second - 1) / vga_frames_per_second;
}

void draw_text_cell(std::uint32_t* out, int stride, std::uint8_t code, std::uint32_t foreground,
                    std::uint32_t background, bool cursor_here, std::uint32_t cursor) {
    const std::uint32_t difference = foreground ^ background;
    const bool repeats_eighth_dot = code >= first_line_drawing_code && code <= last_line_drawing_code;
    const std::uint8_t* glyph = &cp437_font_rows[static_cast<std::size_t>(code) * glyph_height];
    std::uint32_t* line_start = out;
    for (int line = 0; line < glyph_height; ++line, line_start += stride) {
        // Dots as a 9-bit mask, the leftmost dot in bit 8.
        unsigned dots = static_cast<unsigned>(glyph[line]) << 1;
        if (repeats_eighth_dot) {
            dots |= dots >> 1 & 1;
        }
        if (cursor_here && line >= cursor_first_line && line <= cursor_last_line) {
            // The cursor takes the cell's foreground, whatever phase its blink is in.
            for (int dot = 0; dot < cell_width; ++dot) {
                line_start[dot] = cursor;
            }
            continue;
        }
        for (int dot = 0; dot < cell_width; ++dot) {
            const std::uint32_t lit = 0u - ((dots >> (cell_width - 1 - dot)) & 1);
            line_start[dot] = background ^ (difference & lit);
        }
    }
}

void render_screen(const ScreenMemory& screen, std::uint64_t elapsed_ms, Picture& picture) {
    if (screen.bios_mode.load(std::memory_order_relaxed) == bios_mode_graphics) {
        render_graphics(screen, picture);
    } else {
        render_text(screen, elapsed_ms, picture);
    }
}

}  // namespace quorvale
