#include "host/sdl/presenter.hpp"

namespace quorvale {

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

Presenter::Result Presenter::present(const ScreenMemory& screen, std::uint64_t elapsed_ms) {
    int output_width = 0;
    int output_height = 0;
    if (SDL_GetRendererOutputSize(renderer_, &output_width, &output_height) != 0 || output_width <= 0 ||
        output_height <= 0) {
        return Result::failed;
    }
    if (!ensure_texture(output_width, output_height)) {
        return Result::failed;
    }
    if (!compositor_.compose(screen, elapsed_ms, output_width, output_height)) {
        return Result::unchanged;
    }
    const std::uint32_t* output = compositor_.output().data();
    const int pitch = compositor_.output_width() * static_cast<int>(sizeof(std::uint32_t));
    for (const DisplayRectangle& part : compositor_.changed()) {
        const SDL_Rect rectangle{part.x, part.y, part.width, part.height};
        if (SDL_UpdateTexture(texture_.get(), &rectangle,
                              output + static_cast<std::size_t>(part.y) * compositor_.output_width() + part.x,
                              pitch) != 0) {
            compositor_.invalidate();
            return Result::failed;
        }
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

}  // namespace quorvale
