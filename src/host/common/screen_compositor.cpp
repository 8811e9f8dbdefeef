/*
 * Turns the screen memory into the window's scaled output, redoing only what differs from the
 * frame before. Each compose takes a snapshot of the screen, compares it with the snapshot last
 * shown, draws the differing rectangles into a picture at the screen's own size, and scales the
 * output pixels they reach. The two snapshots then trade places. A first frame, or a change of
 * size, mode or palette, lays everything out anew instead of comparing. The axis maps built at
 * that point serve every later partial update, so they must match the current mode and output
 * size.
 */
#include "host/common/screen_compositor.hpp"

#include <algorithm>
#include <cmath>

namespace quorvale {

namespace {

// Alpha sits in the top byte in both pixel orders, so this word is black in either.
constexpr std::uint32_t opaque_black = 0xFF000000u;
constexpr int graphics_block_size = 16;
// Blocks must divide the picture evenly, as 640 x 480 gives 40 x 30; a remainder at the right or
// bottom would never be compared.
constexpr int graphics_blocks_across = graphics_width / graphics_block_size;
constexpr int graphics_blocks_down = graphics_height / graphics_block_size;
// Beyond this many changed areas one rectangle around them all is cheaper to hand on.
constexpr std::size_t most_changed_rectangles = 64;
constexpr std::uint8_t blink_attribute_bit = 0x80;

// A shown text cell packed into one word: code, foreground, background, cursor flag.
constexpr std::uint32_t cursor_bit = 1u << 16;
// Nothing is masked here, so both colours must be 0 to 15 or they would spill into neighbouring
// fields. Code 41h in colour 7 on 1 packs to 0x1741. Bits 20 to 23 stay free for the cursor's
// colour, which capture adds.
std::uint32_t pack_cell(std::uint8_t code, int foreground, int background, bool cursor) {
    return code | static_cast<std::uint32_t>(foreground) << 8 | static_cast<std::uint32_t>(background) << 12 |
           (cursor ? cursor_bit : 0u);
}

// Red and blue share one multiplication: the weights sum to 256, so a channel's sum is at most 255
// * 256 and cannot carry into the next one. The shift rounds down: from 0 to 255 at weight 64
// gives 63. Since red and blue are treated alike, swapped channels blend just as well.
std::uint32_t blend(std::uint32_t first, std::uint32_t second, std::uint32_t second_weight) {
    const std::uint32_t first_weight = 256 - second_weight;
    const std::uint32_t red_blue =
        (((first & 0x00FF00FFu) * first_weight + (second & 0x00FF00FFu) * second_weight) >> 8) & 0x00FF00FFu;
    const std::uint32_t green =
        (((first & 0x0000FF00u) * first_weight + (second & 0x0000FF00u) * second_weight) >> 8) & 0x0000FF00u;
    return opaque_black | red_blue | green;
}

// One output row of the picture from output column `begin` to `end`.
void scale_row(const std::uint32_t* first_row, const std::uint32_t* second_row, std::uint32_t row_weight,
               const AxisMap& columns, int begin, int end, std::uint32_t* out) {
    for (int x = begin; x < end; ++x) {
        const int first = columns.first[x];
        const int second = columns.second[x];
        const std::uint32_t column_weight = columns.second_weight[x];
        // Without weights the pixel is copied exactly, and second_row is read only when row_weight
        // is not 0. `out` is indexed by the same x as the map, so it must point at the picture's
        // left edge, not at `begin`.
        if (column_weight == 0 && row_weight == 0) {
            out[x] = first_row[first];
        } else if (row_weight == 0) {
            out[x] = blend(first_row[first], first_row[second], column_weight);
        } else {
            const std::uint32_t upper = blend(first_row[first], first_row[second], column_weight);
            const std::uint32_t lower = blend(second_row[first], second_row[second], column_weight);
            out[x] = blend(upper, lower, row_weight);
        }
    }
}

}  // namespace

// From 720 to 960 the factor is 2 and the enlarged size 1440. Output pixel 0 lies at 0.25, between
// enlarged pixels 0 and 1, both of picture pixel 0, so it is a plain copy. Output pixel 1 lies at
// 1.75, between enlarged pixels 1 and 2, so it blends picture pixels 0 and 1 with weight 192 for
// the second. A size of 0 or less gives a map without entries.
AxisMap map_axis(int source_size, int destination_size) {
    AxisMap map;
    if (source_size <= 0 || destination_size <= 0) {
        return map;
    }
    const auto destination = static_cast<std::size_t>(destination_size);
    map.first.resize(destination);
    map.second.resize(destination);
    map.second_weight.resize(destination);
    const int factor = std::max(1, (destination_size + source_size - 1) / source_size);
    const long long enlarged = static_cast<long long>(source_size) * factor;
    for (int x = 0; x < destination_size; ++x) {
        int first_enlarged = 0;
        int second_enlarged = 0;
        std::uint16_t weight = 0;
        // At a whole multiple each output pixel is exactly one enlarged pixel, so no
        // floating-point position is needed.
        if (enlarged == destination_size) {
            first_enlarged = second_enlarged = x;
        } else {
            // The centre of output pixel x in enlarged pixels, less half a pixel: linear
            // filtering between the two enlarged pixels around it.
            const double position = (x + 0.5) * static_cast<double>(enlarged) / destination_size - 0.5;
            const double below = std::floor(position);
            const auto last = static_cast<int>(enlarged - 1);
            first_enlarged = std::clamp(static_cast<int>(below), 0, last);
            second_enlarged = std::clamp(static_cast<int>(below) + 1, 0, last);
            weight = static_cast<std::uint16_t>(std::lround((position - below) * 256));
        }
        int first = first_enlarged / factor;
        int second = second_enlarged / factor;
        // A fraction such as 0.999 rounds to 256, which means the second pixel alone; it becomes a
        // copy of that pixel, keeping stored weights below 256.
        if (weight >= 256) {
            first = second;
            weight = 0;
        }
        // Both enlarged pixels come from the same picture pixel, so a weight of 0 lets scale_row
        // copy instead of blending a colour with itself.
        if (first == second) {
            weight = 0;
        }
        map.first[x] = first;
        map.second[x] = second;
        map.second_weight[x] = weight;
    }
    const auto source = static_cast<std::size_t>(source_size);
    map.reach_begin.assign(source, destination_size);
    map.reach_end.assign(source, 0);
    int next = 0;
    for (int x = 0; x < destination_size; ++x) {
        // `first` and `second` never decrease along the axis, so one sweep each way is enough: a
        // reach begins where `second` gets to the picture pixel and ends after the last output
        // pixel whose `first` has not passed it. From 720 to 960, picture pixel 1 reaches output
        // pixels 1 and 2. A picture pixel that a reduction skips ends up with begin equal to end.
        while (next < source_size && next <= map.second[x]) {
            map.reach_begin[next++] = x;
        }
    }
    int previous = source_size - 1;
    for (int x = destination_size - 1; x >= 0; --x) {
        while (previous >= 0 && previous >= map.first[x]) {
            map.reach_end[previous--] = x + 1;
        }
    }
    return map;
}

void scale_picture(const Picture& source, int width, int height, std::vector<std::uint32_t>& out) {
    // `out` gets its full size before the early return, so a source without area yields a black
    // picture rather than stale words.
    out.assign(static_cast<std::size_t>(std::max(0, width)) * static_cast<std::size_t>(std::max(0, height)),
               opaque_black);
    if (source.width <= 0 || source.height <= 0 || width <= 0 || height <= 0) {
        return;
    }
    const AxisMap columns = map_axis(source.width, width);
    const AxisMap rows = map_axis(source.height, height);
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* first_row = source.argb.data() + static_cast<std::size_t>(rows.first[y]) * source.width;
        const std::uint32_t* second_row = source.argb.data() + static_cast<std::size_t>(rows.second[y]) * source.width;
        scale_row(first_row, second_row, rows.second_weight[y], columns, 0, width,
                  out.data() + static_cast<std::size_t>(y) * width);
    }
}

// Each cell or pixel is loaded once into the snapshot, so comparing and drawing agree on its value
// even if the screen memory changes meanwhile; such a change is found by the next compose. Sets
// graphics_, on which the later steps depend.
void ScreenCompositor::capture(const ScreenMemory& screen, std::uint64_t elapsed_ms) {
    graphics_ = screen.bios_mode.load(std::memory_order_relaxed) == bios_mode_graphics;
    for (std::size_t index = 0; index < colors_.size(); ++index) {
        const std::uint32_t argb = palette_value_to_argb(screen.palette[index].load(std::memory_order_relaxed) & 0x3F);
        // For rgba_bytes red and blue trade places: 0xFFAA5500 becomes 0xFF0055AA, which a
        // little-endian machine stores as AA 55 00 FF. Converting the 16 colours here spares
        // converting every output pixel.
        colors_[index] = order_ == PixelOrder::argb_words
                             ? argb
                             : (argb & 0xFF00FF00u) | ((argb & 0xFFu) << 16) | ((argb >> 16) & 0xFFu);
    }
    if (graphics_) {
        pixels_.resize(screen.pixels.size());
        for (std::size_t index = 0; index < screen.pixels.size(); ++index) {
            pixels_[index] = screen.pixels[index].load(std::memory_order_relaxed) & 15;
        }
        return;
    }
    const bool blinking_shown = blinking_characters_shown(elapsed_ms);
    const bool cursor_shown =
        screen.cursor_visible.load(std::memory_order_relaxed) && blinking_cursor_shown(elapsed_ms);
    // The cursor's row and column count from 1, the cells from 0.
    const int cursor_index = (screen.cursor_row.load(std::memory_order_relaxed) - 1) * text_columns +
                             (screen.cursor_column.load(std::memory_order_relaxed) - 1);
    cells_.resize(screen.cells.size());
    for (std::size_t index = 0; index < screen.cells.size(); ++index) {
        const std::uint16_t cell = screen.cells[index].load(std::memory_order_relaxed);
        const auto attribute = static_cast<std::uint8_t>(cell >> 8);
        const int background = (attribute >> 4) & 7;
        // A hidden blinking glyph shows its background; the cursor keeps the foreground.
        const bool hidden = (attribute & blink_attribute_bit) != 0 && !blinking_shown;
        const bool cursor = cursor_shown && static_cast<int>(index) == cursor_index;
        // Blink phases are part of the packed word, so a phase change shows up as an ordinary cell
        // difference and needs no redraw logic of its own. The cursor's colour is stored apart
        // because a hidden glyph has given up its foreground: code 41h with attribute 9Eh, hidden
        // under the cursor, packs to 0xE11141.
        cells_[index] = pack_cell(static_cast<std::uint8_t>(cell & 0xFF), hidden ? background : attribute & 15,
                                  background, cursor) |
                        (cursor ? static_cast<std::uint32_t>(attribute & 15) << 20 : 0u);
    }
}

void ScreenCompositor::lay_out(int output_width, int output_height) {
    output_width_ = std::max(0, output_width);
    output_height_ = std::max(0, output_height);
    area_ = picture_rectangle(output_width_, output_height_);
    const int width = graphics_ ? graphics_width : text_picture_width;
    const int height = graphics_ ? graphics_height : text_picture_height;
    source_.width = width;
    source_.height = height;
    source_.argb.assign(static_cast<std::size_t>(width) * height, opaque_black);
    columns_ = map_axis(width, area_.width);
    rows_ = map_axis(height, area_.height);
    // This paints the black bars; compose_rectangle writes only inside area_, so they stay until
    // the next layout.
    output_.assign(static_cast<std::size_t>(output_width_) * output_height_, opaque_black);
}

// Compares the new snapshot with the shown one, which must be of the same mode and size; compose
// ensures this by laying out anew after a mode change. Neighbouring changes in a row merge into
// one rectangle: blocks 3 and 4 of block row 2 give x 48, y 32, 32 wide and 16 high.
void ScreenCompositor::find_changes(std::vector<SourceRectangle>& changes) {
    if (graphics_) {
        for (int block_row = 0; block_row < graphics_blocks_down; ++block_row) {
            int run_start = -1;
            // One step beyond the last block counts as unchanged, which closes a run that touches
            // the right edge.
            for (int block = 0; block <= graphics_blocks_across; ++block) {
                bool changed = false;
                if (block < graphics_blocks_across) {
                    for (int line = 0; line < graphics_block_size && !changed; ++line) {
                        const std::size_t offset =
                            static_cast<std::size_t>(block_row * graphics_block_size + line) * graphics_width +
                            block * graphics_block_size;
                        changed = !std::equal(pixels_.begin() + offset, pixels_.begin() + offset + graphics_block_size,
                                              shown_pixels_.begin() + offset);
                    }
                }
                if (changed && run_start < 0) {
                    run_start = block;
                } else if (!changed && run_start >= 0) {
                    changes.push_back({run_start * graphics_block_size, block_row * graphics_block_size,
                                       (block - run_start) * graphics_block_size, graphics_block_size});
                    run_start = -1;
                }
            }
        }
        return;
    }
    for (int row = 0; row < text_rows; ++row) {
        int run_start = -1;
        for (int column = 0; column <= text_columns; ++column) {
            const std::size_t index = static_cast<std::size_t>(row) * text_columns + column;
            // The column test comes first because at the extra closing step the index lies beyond
            // this row.
            const bool changed = column < text_columns && cells_[index] != shown_cells_[index];
            if (changed && run_start < 0) {
                run_start = column;
            } else if (!changed && run_start >= 0) {
                changes.push_back({run_start * text_cell_width, row * text_cell_height,
                                   (column - run_start) * text_cell_width, text_cell_height});
                run_start = -1;
            }
        }
    }
}

void ScreenCompositor::render_source(const SourceRectangle& rectangle) {
    if (graphics_) {
        for (int y = rectangle.y; y < rectangle.y + rectangle.height; ++y) {
            for (int x = rectangle.x; x < rectangle.x + rectangle.width; ++x) {
                const std::size_t index = static_cast<std::size_t>(y) * graphics_width + x;
                source_.argb[index] = colors_[pixels_[index]];
            }
        }
        return;
    }
    // The divisions are exact, since text rectangles are made of whole cells, or of the whole
    // picture.
    for (int row = rectangle.y / text_cell_height; row < (rectangle.y + rectangle.height) / text_cell_height; ++row) {
        for (int column = rectangle.x / text_cell_width; column < (rectangle.x + rectangle.width) / text_cell_width;
             ++column) {
            const std::uint32_t cell = cells_[static_cast<std::size_t>(row) * text_columns + column];
            draw_text_cell(source_.argb.data() + static_cast<std::size_t>(row * text_cell_height) * text_picture_width +
                               column * text_cell_width,
                           text_picture_width, static_cast<std::uint8_t>(cell & 0xFF), colors_[(cell >> 8) & 15],
                           colors_[(cell >> 12) & 15], (cell & cursor_bit) != 0, colors_[(cell >> 20) & 15]);
        }
    }
}

// Scales the output pixels that show any of the rectangle. These may include pixels blended with
// unchanged neighbours, which are read from source_, so source_ must hold the complete picture and
// not just the changed parts.
void ScreenCompositor::compose_rectangle(const SourceRectangle& rectangle) {
    if (area_.empty()) {
        // For a picture area without size the axis maps have no entries, so the lookups below
        // would read out of bounds.
        return;
    }
    const int x_begin = columns_.reach_begin[rectangle.x];
    const int x_end = columns_.reach_end[rectangle.x + rectangle.width - 1];
    const int y_begin = rows_.reach_begin[rectangle.y];
    const int y_end = rows_.reach_end[rectangle.y + rectangle.height - 1];
    // When the picture is reduced, a thin rectangle may fall between output pixels and reach none.
    if (x_begin >= x_end || y_begin >= y_end) {
        return;
    }
    for (int y = y_begin; y < y_end; ++y) {
        const std::uint32_t* first_row = source_.argb.data() + static_cast<std::size_t>(rows_.first[y]) * source_.width;
        const std::uint32_t* second_row =
            source_.argb.data() + static_cast<std::size_t>(rows_.second[y]) * source_.width;
        std::uint32_t* out = output_.data() + static_cast<std::size_t>(area_.y + y) * output_width_ + area_.x;
        scale_row(first_row, second_row, rows_.second_weight[y], columns_, x_begin, x_end, out);
    }
    changed_.push_back({area_.x + x_begin, area_.y + y_begin, x_end - x_begin, y_end - y_begin});
}

bool ScreenCompositor::compose(const ScreenMemory& screen, std::uint64_t elapsed_ms, int output_width,
                               int output_height) {
    changed_.clear();
    capture(screen, elapsed_ms);
    // The snapshots hold colour numbers, not colours, so a palette change would escape
    // find_changes and has to be tested here.
    const bool whole = !valid_ || output_width != output_width_ || output_height != output_height_ ||
                       graphics_ != shown_graphics_ || colors_ != shown_colors_;
    std::vector<SourceRectangle> changes;
    if (whole) {
        lay_out(output_width, output_height);
        changes.push_back({0, 0, source_.width, source_.height});
    } else {
        find_changes(changes);
    }
    for (const SourceRectangle& rectangle : changes) {
        render_source(rectangle);
    }
    // Composing starts once all rectangles are rendered, so a pixel blended across two changed
    // rectangles finds both up to date.
    for (const SourceRectangle& rectangle : changes) {
        compose_rectangle(rectangle);
    }
    if (whole) {
        // A new layout repaints the bars too, so the whole output is reported, not only the
        // picture area.
        changed_.assign(1, DisplayRectangle{0, 0, output_width_, output_height_});
    } else if (changed_.size() > most_changed_rectangles) {
        changed_.assign(1, bounding_rectangle(changed_));
    }
    if (graphics_) {
        // Swapping keeps both buffers allocated; the old contents left in pixels_ or cells_ are
        // overwritten in full by the next capture in that mode.
        std::swap(shown_pixels_, pixels_);
    } else {
        std::swap(shown_cells_, cells_);
    }
    shown_graphics_ = graphics_;
    shown_colors_ = colors_;
    valid_ = true;
    // After a new layout, an output without area reports no change, as there is nothing to show.
    return whole ? output_width_ > 0 && output_height_ > 0 : !changes.empty();
}

}  // namespace quorvale
