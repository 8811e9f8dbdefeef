#include "host/sdl/presenter.hpp"

#include <algorithm>

#include "host/sdl/fullscreen.hpp"

namespace quorvale {

namespace {

// The composed picture's bound when the screens' sizes are not known, and its bound however
// large a screen is.
constexpr int unknown_screen_side = 4096;
constexpr int largest_composed_side = 8192;

// The bound of the composed picture along one side, given the largest screen's side there.
int composed_side_bound(int largest_screen_side) {
    return std::min(largest_screen_side > 0 ? largest_screen_side : unknown_screen_side, largest_composed_side);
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
    // SDL's idea of the displays may lag a change of the screen's size.
    if (const auto screen = x11_screen_rectangle(window)) {
        SDL_Rect inside{};
        screens = screens.w > 0 && SDL_IntersectRect(&screens, &*screen, &inside) == SDL_TRUE ? inside : *screen;
        surroundings.largest_width =
            std::min(surroundings.largest_width > 0 ? surroundings.largest_width : screen->w, screen->w);
        surroundings.largest_height =
            std::min(surroundings.largest_height > 0 ? surroundings.largest_height : screen->h, screen->h);
    }
    SDL_Rect placed{};
    SDL_GetWindowPosition(window, &placed.x, &placed.y);
    SDL_GetWindowSize(window, &placed.w, &placed.h);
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
    const int bound_width = composed_side_bound(surroundings_.largest_width);
    const int bound_height = composed_side_bound(surroundings_.largest_height);
    if (output_width > bound_width || output_height > bound_height) {
        return present_scaled(screen, elapsed_ms, output_width, output_height);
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

// The window is larger than any screen: the picture is composed at the largest size of the
// window's shape within the bound and the renderer scales it, clipped to the part of the
// window on a screen, so that neither the composition nor the drawing touches more than a
// screen's worth of pixels.
Presenter::Result Presenter::present_scaled(const ScreenMemory& screen, std::uint64_t elapsed_ms, int output_width,
                                            int output_height) {
    const int bound_width = composed_side_bound(surroundings_.largest_width);
    const int bound_height = composed_side_bound(surroundings_.largest_height);
    const double factor =
        std::min(static_cast<double>(bound_width) / output_width, static_cast<double>(bound_height) / output_height);
    const int composed_width = std::clamp(static_cast<int>(output_width * factor), 1, bound_width);
    const int composed_height = std::clamp(static_cast<int>(output_height * factor), 1, bound_height);
    if (!ensure_texture(composed_width, composed_height)) {
        return Result::failed;
    }
    if (!compositor_.compose(screen, elapsed_ms, composed_width, composed_height)) {
        return Result::unchanged;
    }
    if (!upload_changes()) {
        return Result::failed;
    }
    // The part of the window on a screen, in output pixels; all of it when that is unknown.
    SDL_Rect clip{0, 0, output_width, output_height};
    const SDL_Rect& visible = surroundings_.visible;
    if (visible.w > 0 && visible.h > 0 && surroundings_.window_width > 0 && surroundings_.window_height > 0) {
        const auto scale_x = static_cast<double>(output_width) / surroundings_.window_width;
        const auto scale_y = static_cast<double>(output_height) / surroundings_.window_height;
        clip = SDL_Rect{static_cast<int>(visible.x * scale_x), static_cast<int>(visible.y * scale_y),
                        static_cast<int>(visible.w * scale_x) + 1, static_cast<int>(visible.h * scale_y) + 1};
    }
    bool drawn = SDL_SetRenderTarget(renderer_, nullptr) == 0 && SDL_RenderSetClipRect(renderer_, &clip) == 0;
    const SDL_Rect whole{0, 0, output_width, output_height};
    drawn = drawn && SDL_RenderCopy(renderer_, texture_.get(), nullptr, &whole) == 0;
    SDL_RenderSetClipRect(renderer_, nullptr);
    if (!drawn) {
        compositor_.invalidate();
        return Result::failed;
    }
    SDL_RenderPresent(renderer_);
    return Result::presented;
}

}  // namespace quorvale
