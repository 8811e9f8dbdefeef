#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <memory>

#include "device/screen_memory.hpp"
#include "host/common/screen_compositor.hpp"

namespace quorvale {

// Shows the screen memory in the window. The whole output picture is kept by a
// ScreenCompositor at the renderer's real output size, read again every frame, so the
// picture can never be laid out for a size the window does not have. Only what changed is
// composed and uploaded into one streaming texture of the output's size, which is then
// copied 1:1: the renderer never scales. A frame that shows nothing new is not presented.
class Presenter {
public:
    explicit Presenter(SDL_Renderer* renderer);

    enum class Result { presented, unchanged, failed };
    // Presents the screen if what it shows has changed (or the window's contents were
    // lost). `failed` when the output could not be measured, uploaded or drawn into.
    Result present(const ScreenMemory& screen, std::uint64_t elapsed_ms);
    // The window's contents or the renderer's textures were lost: everything is drawn anew.
    void invalidate();

    // The last presented frame's composition (the picture, its area in the output).
    const ScreenCompositor& compositor() const { return compositor_; }

private:
    struct TextureDeleter {
        void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
    };
    bool ensure_texture(int width, int height);

    SDL_Renderer* renderer_;
    Uint32 texture_format_ = SDL_PIXELFORMAT_ARGB8888;
    // Whether the render target still holds the last frame, so only changes need drawing.
    bool target_keeps_contents_ = false;
    std::unique_ptr<SDL_Texture, TextureDeleter> texture_;
    int texture_width_ = 0;
    int texture_height_ = 0;
    ScreenCompositor compositor_;
};

}  // namespace quorvale
