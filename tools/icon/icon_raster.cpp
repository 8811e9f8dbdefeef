/*
 * Draws an icon design into pixels by painting it on a canvas several times finer and averaging
 * blocks of samples. The tile goes on first and the strokes follow in order, because each shape
 * simply replaces the samples it covers. Shapes are tested at sample centres in edge units, so the
 * same design works at any size. Edges become smooth only in the final reduction.
 */
#include "icon_raster.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace quorvale::icon {
namespace {

// Each pixel is the average of samples x samples points; small icons get more, since each
// of their pixels carries more of the shape.
int samples_per_edge(int size) {
    // A 16-pixel icon is thus painted 128 samples across, and 64 and 128 pixels both come to 512.
    return size <= 64 ? 8 : 4;
}

// Whether (x, y) lies inside the square [inset, 1 - inset]^2 with corners of `radius`.
bool inside_rounded_square(double x, double y, double inset, double radius) {
    // The corner circles have their centres at low and high. std::clamp needs low <= high, so
    // inset + radius may be at most 0.5.
    const double low = inset + radius;
    const double high = 1.0 - inset - radius;
    const double nearest_x = std::clamp(x, low, high);
    const double nearest_y = std::clamp(y, low, high);
    const double dx = x - nearest_x;
    const double dy = y - nearest_y;
    // Beside a straight edge only one of dx and dy is non-zero, so the circle test cuts just the
    // corners. With inset 0.0625 and radius 0.16, (0.07, 0.5) gives 0.0233 against 0.0256 and is
    // inside; (0.07, 0.07) gives 0.0465 and is outside.
    return x >= inset && x <= 1.0 - inset && y >= inset && y <= 1.0 - inset && dx * dx + dy * dy <= radius * radius;
}

double distance_squared_to_segment(double x, double y, IconPoint from, IconPoint to) {
    const double segment_x = to.x - from.x;
    const double segment_y = to.y - from.y;
    const double length_squared = segment_x * segment_x + segment_y * segment_y;
    double along = 0;
    // Two equal points in a row would divide by zero; `along` then stays 0 and the distance is to
    // the point itself.
    if (length_squared > 0) {
        // Limiting the projection to the segment makes the nearest point beyond an end the end
        // itself, which gives strokes their round caps and joins.
        along = std::clamp(((x - from.x) * segment_x + (y - from.y) * segment_y) / length_squared, 0.0, 1.0);
    }
    const double dx = x - (from.x + along * segment_x);
    const double dy = y - (from.y + along * segment_y);
    return dx * dx + dy * dy;
}

// The supersampled picture: one colour per sample, painted shape over shape.
class SampleCanvas {
public:
    // Every sample starts as 0, fully transparent, so whatever no shape covers stays clear.
    explicit SampleCanvas(int samples_across) : samples_across_(samples_across), colors_(square(samples_across), 0) {}

    // The centre of a sample, not its edge: index 0 of 128 lies at 0.5 / 128.
    double sample_coordinate(int index) const { return (index + 0.5) / samples_across_; }

    void paint_tile(const IconDesign& design) {
        for (int row = 0; row < samples_across_; ++row) {
            for (int column = 0; column < samples_across_; ++column) {
                const double x = sample_coordinate(column);
                const double y = sample_coordinate(row);
                if (!inside_rounded_square(x, y, design.tile_inset, design.corner_radius)) {
                    continue;
                }
                const double inner_inset = design.tile_inset + design.rim_width;
                const double inner_radius = std::max(0.0, design.corner_radius - design.rim_width);
                const bool inner = inside_rounded_square(x, y, inner_inset, inner_radius);
                at(column, row) = inner ? design.tile_argb : design.rim_argb;
            }
        }
    }

    void paint_stroke(const IconStroke& stroke, double width) {
        const double radius = width / 2;
        // Starts at 1 because a segment needs two points; a stroke with fewer paints nothing.
        for (std::size_t index = 1; index < stroke.points.size(); ++index) {
            const IconPoint from = stroke.points[index - 1];
            const IconPoint to = stroke.points[index];
            // Only samples in the segment's bounding box, widened by half the stroke, are tested.
            // Going over the whole canvas for thousands of segments would be far slower.
            const int first_column = to_sample(std::min(from.x, to.x) - radius);
            const int last_column = to_sample(std::max(from.x, to.x) + radius);
            const int first_row = to_sample(std::min(from.y, to.y) - radius);
            const int last_row = to_sample(std::max(from.y, to.y) + radius);
            for (int row = first_row; row <= last_row; ++row) {
                for (int column = first_column; column <= last_column; ++column) {
                    if (distance_squared_to_segment(sample_coordinate(column), sample_coordinate(row), from, to) <=
                        radius * radius) {
                        at(column, row) = stroke.color_argb;
                    }
                }
            }
        }
    }

    // Averages each block of samples into one pixel, in premultiplied alpha, and returns the
    // straight-alpha result.
    IconImage reduce(int size) const {
        // Divides evenly because rasterize_icon makes the canvas a whole multiple of `size`; any
        // remainder would leave samples out.
        const int per_pixel = samples_across_ / size;
        IconImage image{size, std::vector<std::uint32_t>(square(size), 0)};
        for (int pixel_row = 0; pixel_row < size; ++pixel_row) {
            for (int pixel_column = 0; pixel_column < size; ++pixel_column) {
                double sums[4] = {0, 0, 0, 0};  // alpha, premultiplied red, green, blue
                for (int row = 0; row < per_pixel; ++row) {
                    for (int column = 0; column < per_pixel; ++column) {
                        const std::uint32_t color =
                            colors_[index_of(pixel_column * per_pixel + column, pixel_row * per_pixel + row)];
                        // Weighting by alpha keeps clear samples from darkening the edge. If half
                        // a block is opaque with red 200 and half is clear, red stays 200 instead
                        // of falling to 100.
                        const double alpha = (color >> 24) / 255.0;
                        sums[0] += alpha;
                        sums[1] += alpha * ((color >> 16) & 0xFF);
                        sums[2] += alpha * ((color >> 8) & 0xFF);
                        sums[3] += alpha * (color & 0xFF);
                    }
                }
                const double count = static_cast<double>(per_pixel) * per_pixel;
                const double alpha = sums[0] / count;
                std::uint32_t result = 0;
                // A fully clear block would divide by zero below, so it keeps the value 0.
                if (alpha > 0) {
                    const auto channel = [&](double sum) {
                        // Dividing by the summed alpha, not the sample count, undoes the
                        // premultiplication.
                        return static_cast<std::uint32_t>(std::lround(std::clamp(sum / sums[0], 0.0, 255.0)));
                    };
                    result = static_cast<std::uint32_t>(std::lround(alpha * 255)) << 24 | channel(sums[1]) << 16 |
                             channel(sums[2]) << 8 | channel(sums[3]);
                }
                image.argb[static_cast<std::size_t>(pixel_row) * size + pixel_column] = result;
            }
        }
        return image;
    }

private:
    static std::size_t square(int edge) { return static_cast<std::size_t>(edge) * static_cast<std::size_t>(edge); }
    std::size_t index_of(int column, int row) const {
        return static_cast<std::size_t>(row) * samples_across_ + static_cast<std::size_t>(column);
    }
    std::uint32_t& at(int column, int row) { return colors_[index_of(column, row)]; }
    int to_sample(double coordinate) const {
        // Parts beyond the canvas are drawn in to its border: with 128 samples, 1.0 falls on 128
        // and becomes 127, while -0.01 becomes 0.
        return std::clamp(static_cast<int>(std::floor(coordinate * samples_across_)), 0, samples_across_ - 1);
    }

    int samples_across_;
    std::vector<std::uint32_t> colors_;
};

}  // namespace

IconImage rasterize_icon(const IconDesign& design, int size) {
    // At four bytes a sample, a 512-pixel icon needs 2048 x 2048 samples, or 16 MiB.
    SampleCanvas canvas(size * samples_per_edge(size));
    canvas.paint_tile(design);
    for (const IconStroke& stroke : design.strokes) {
        canvas.paint_stroke(stroke, design.stroke_width);
    }
    return canvas.reduce(size);
}

}  // namespace quorvale::icon
