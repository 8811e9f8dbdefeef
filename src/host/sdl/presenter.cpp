#include "host/sdl/presenter.hpp"

#include <algorithm>
#include <cstdint>

#include "host/sdl/fullscreen.hpp"

namespace quorvale {

namespace {

// The composed picture's bound when the screens' sizes are not known, and its bound however
// large a screen is.
constexpr int unknown_screen_side = 4096;
constexpr int largest_composed_side = 8192;
// The most pixels composed, whatever the screen: 4096 x 3072, 48 MiB for the composed
// picture and as much for the texture that holds it. A larger output is composed at a
// whole fraction of its size and enlarged by the renderer.
constexpr std::int64_t largest_composed_pixels = std::int64_t{4096} * 3072;

// The bound of the composed picture along one side, given the largest screen's side there.
int composed_side_bound(int largest_screen_side) {
    return std::min(largest_screen_side > 0 ? largest_screen_side : unknown_screen_side, largest_composed_side);
}

// The smallest whole factor by which an output of this size is composed smaller so that the
// composed picture stays within its bounds.
int composition_divisor(int output_width, int output_height, int bound_width, int bound_height) {
    int divisor = 1;
    while (output_width / divisor > bound_width || output_height / divisor > bound_height ||
           std::int64_t{output_width / divisor} * (output_height / divisor) > largest_composed_pixels) {
        ++divisor;
    }
    return divisor;
}

}  // namespace

Presenter::Presenter(SDL_Renderer* renderer) : renderer_(renderer) {
    // The composed words are 0xFFRRGGBB, which is both ARGB8888 and RGB888 (whose top byte
    // is ignored). RGB888 is what an X11 window of depth 24 holds, so where the renderer
    // takes it the copy to the window needs no conversion.
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer_, &info) == 0) {
        for (Uint32 index = 0; index < info.num_texture_formats; ++index) {
            if (info.texture_formats[index] == SDL_PIXELFORMAT_RGB888) {
                texture_format_ = SDL_PIXELFORMAT_RGB888;
            }
        }
        if (info.flags & SDL_RENDERER_SOFTWARE) {
            texture_format_ = SDL_PIXELFORMAT_RGB888;
            // SDL's software renderer draws straight into the window's own image, which
            // keeps what was drawn from one frame to the next.
            target_keeps_contents_ = true;
        }
    }
}

void Presenter::invalidate() {
    texture_.reset();
    compositor_.invalidate();
}

bool Presenter::ensure_texture(int width, int height) {
    if (texture_ && texture_width_ == width && texture_height_ == height) {
        return true;
    }
    texture_.reset(SDL_CreateTexture(renderer_, texture_format_, SDL_TEXTUREACCESS_STREAMING, width, height));
    if (!texture_) {
        return false;
    }
    SDL_SetTextureBlendMode(texture_.get(), SDL_BLENDMODE_NONE);
    texture_width_ = width;
    texture_height_ = height;
    compositor_.invalidate();
    return true;
}

Presenter::Surroundings Presenter::surroundings_of(SDL_Window* window) {
    Surroundings surroundings;
    SDL_Rect screens{0, 0, 0, 0};
    const int count = SDL_GetNumVideoDisplays();
    for (int display = 0; display < count; ++display) {
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(display, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0) {
            continue;
        }
        surroundings.largest_width = std::max(surroundings.largest_width, bounds.w);
        surroundings.largest_height = std::max(surroundings.largest_height, bounds.h);
        if (screens.w == 0) {
            screens = bounds;
        } else {
            SDL_UnionRect(&screens, &bounds, &screens);
        }
    }
    // SDL's idea of the displays may lag a change of the screen's size, or be smaller than
    // the screen (a mode of the screen's, not its whole size): on X the screen is the root
    // window as it is now.
    if (const auto screen = x11_screen_rectangle(window)) {
        screens = *screen;
        surroundings.largest_width = screen->w;
        surroundings.largest_height = screen->h;
    }
    // Where the window is as the X server has it: SDL's record of the position may lag a move
    // made by another program.
    SDL_Rect placed{};
    SDL_GetWindowSize(window, &placed.w, &placed.h);
    if (const auto real = x11_window_rectangle(window)) {
        placed.x = real->x;
        placed.y = real->y;
    } else {
        SDL_GetWindowPosition(window, &placed.x, &placed.y);
    }
    surroundings.window_width = placed.w;
    surroundings.window_height = placed.h;
    SDL_Rect seen{};
    if (screens.w > 0 && SDL_IntersectRect(&placed, &screens, &seen) == SDL_TRUE) {
        surroundings.visible = SDL_Rect{seen.x - placed.x, seen.y - placed.y, seen.w, seen.h};
    }
    return surroundings;
}

void Presenter::set_surroundings(const Surroundings& surroundings) {
    surroundings_ = surroundings;
    if (SDL_GetRendererOutputSize(renderer_, &surroundings_output_width_, &surroundings_output_height_) != 0) {
        surroundings_output_width_ = surroundings_output_height_ = 0;
    }
    // What can be seen of the window may have changed: the next frame draws it all.
    compositor_.invalidate();
}

bool Presenter::upload_changes() {
    const std::uint32_t* output = compositor_.output().data();
    const int pitch = compositor_.output_width() * static_cast<int>(sizeof(std::uint32_t));
    for (const DisplayRectangle& part : compositor_.changed()) {
        const SDL_Rect rectangle{part.x, part.y, part.width, part.height};
        if (SDL_UpdateTexture(texture_.get(), &rectangle,
                              output + static_cast<std::size_t>(part.y) * compositor_.output_width() + part.x,
                              pitch) != 0) {
            compositor_.invalidate();
            return false;
        }
    }
    return true;
}

Presenter::Result Presenter::present(const ScreenMemory& screen, std::uint64_t elapsed_ms) {
    int output_width = 0;
    int output_height = 0;
    if (SDL_GetRendererOutputSize(renderer_, &output_width, &output_height) != 0 || output_width <= 0 ||
        output_height <= 0) {
        return Result::failed;
    }
    const int divisor =
        composition_divisor(output_width, output_height, composed_side_bound(surroundings_.largest_width),
                            composed_side_bound(surroundings_.largest_height));
    if (divisor > 1) {
        return present_scaled(screen, elapsed_ms, output_width, output_height, divisor);
    }
    if (!ensure_texture(output_width, output_height)) {
        return Result::failed;
    }
    if (!compositor_.compose(screen, elapsed_ms, output_width, output_height)) {
        return Result::unchanged;
    }
    if (!upload_changes()) {
        return Result::failed;
    }
    // SDL's software renderer draws through the window's surface; when it cannot get it, the
    // copy fails and the window is not drawn into.
    bool drawn = SDL_SetRenderTarget(renderer_, nullptr) == 0;
    if (drawn && target_keeps_contents_) {
        for (const DisplayRectangle& part : compositor_.changed()) {
            const SDL_Rect rectangle{part.x, part.y, part.width, part.height};
            drawn = drawn && SDL_RenderCopy(renderer_, texture_.get(), &rectangle, &rectangle) == 0;
        }
    } else if (drawn) {
        drawn = SDL_RenderCopy(renderer_, texture_.get(), nullptr, nullptr) == 0;
    }
    if (!drawn) {
        compositor_.invalidate();
        return Result::failed;
    }
    SDL_RenderPresent(renderer_);
    return Result::presented;
}

// The output is too large to compose at its own size (larger than any screen, or than the
// composition's bound): the picture is composed at a whole fraction of the output's size and
// the renderer enlarges it by that whole factor, so that every composed pixel covers the
// same square of output pixels and a changed part lands exactly where the whole would. The
// enlarged picture stays inside the output (a strip narrower than the factor is left at the
// right and the bottom, kept black): SDL's software renderer scales a copy that reaches past
// its target's edge through a temporary surface of the copy's whole size. Only the parts
// that changed are drawn, clipped to the part of the window on a screen, so that neither
// the composition nor the drawing touches more than the changes.
Presenter::Result Presenter::present_scaled(const ScreenMemory& screen, std::uint64_t elapsed_ms, int output_width,
                                            int output_height, int divisor) {
    const int composed_width = std::max(1, output_width / divisor);
    const int composed_height = std::max(1, output_height / divisor);
    if (!ensure_texture(composed_width, composed_height)) {
        return Result::failed;
    }
    if (!compositor_.compose(screen, elapsed_ms, composed_width, composed_height)) {
        return Result::unchanged;
    }
    if (!upload_changes()) {
        return Result::failed;
    }
    // The part of the window on a screen, in output pixels. Until the surroundings of a
    // window that has just changed size are known, as much of it as the largest screen
    // shows: never more than a screen's worth is drawn.
    SDL_Rect clip{0, 0, std::min(output_width, composed_side_bound(surroundings_.largest_width)),
                  std::min(output_height, composed_side_bound(surroundings_.largest_height))};
    const SDL_Rect& visible = surroundings_.visible;
    const bool surroundings_current = surroundings_.window_width > 0 && surroundings_.window_height > 0 &&
                                      surroundings_output_width_ == output_width &&
                                      surroundings_output_height_ == output_height;
    if (visible.w > 0 && visible.h > 0 && surroundings_current) {
        const auto scale_x = static_cast<double>(output_width) / surroundings_.window_width;
        const auto scale_y = static_cast<double>(output_height) / surroundings_.window_height;
        clip = SDL_Rect{static_cast<int>(visible.x * scale_x), static_cast<int>(visible.y * scale_y),
                        static_cast<int>(visible.w * scale_x) + 1, static_cast<int>(visible.h * scale_y) + 1};
    }
    const auto enlarged = [divisor](const SDL_Rect& part) {
        return SDL_Rect{part.x * divisor, part.y * divisor, part.w * divisor, part.h * divisor};
    };
    const SDL_Rect whole = enlarged(SDL_Rect{0, 0, composed_width, composed_height});
    bool drawn = SDL_SetRenderTarget(renderer_, nullptr) == 0 && SDL_RenderSetClipRect(renderer_, &clip) == 0;
    bool everything = !target_keeps_contents_;
    if (drawn && target_keeps_contents_) {
        for (const DisplayRectangle& part : compositor_.changed()) {
            const SDL_Rect source{part.x, part.y, part.width, part.height};
            const SDL_Rect destination = enlarged(source);
            everything = everything || (part.width == composed_width && part.height == composed_height);
            SDL_Rect seen{};
            if (SDL_IntersectRect(&destination, &clip, &seen) == SDL_TRUE) {
                drawn = drawn && SDL_RenderCopy(renderer_, texture_.get(), &source, &destination) == 0;
            }
        }
    } else if (drawn) {
        drawn = SDL_RenderCopy(renderer_, texture_.get(), nullptr, &whole) == 0;
    }
    if (drawn && everything) {
        // The strips the enlarged picture leaves at the right and the bottom.
        const SDL_Rect strips[] = {{whole.w, 0, output_width - whole.w, output_height},
                                   {0, whole.h, whole.w, output_height - whole.h}};
        drawn = SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255) == 0;
        for (const SDL_Rect& strip : strips) {
            if (drawn && strip.w > 0 && strip.h > 0) {
                drawn = SDL_RenderFillRect(renderer_, &strip) == 0;
            }
        }
    }
    SDL_RenderSetClipRect(renderer_, nullptr);
    if (!drawn) {
        compositor_.invalidate();
        return Result::failed;
    }
    SDL_RenderPresent(renderer_);
    return Result::presented;
}

}  // namespace quorvale
