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
//
// An output too large to compose at its size (a window larger than every screen, which
// another program may make 32767 pixels a side; or more than 4096 x 3072 pixels) is composed
// at a whole fraction of its size, within the largest screen (8192 pixels a side at most)
// and within 4096 x 3072 pixels, and enlarged by the renderer by that whole factor, drawing
// only what changed and only the part of the window that lies on a screen. So the composed
// picture and its texture stay under 100 MB beyond the window's own surface whatever the
// window's size, and a window larger than its screen costs no more to draw than one that
// fits.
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

    // Where the composed picture is bounded, and what of the window can be seen: the
    // event loop tells the presenter after every change of the window or the screens.
    struct Surroundings {
        int largest_width = 0;  // the largest screen's size (0 when unknown)
        int largest_height = 0;
        SDL_Rect visible{0, 0, 0, 0};  // in window coordinates; empty when unknown
        int window_width = 0;
        int window_height = 0;
    };
    void set_surroundings(const Surroundings& surroundings);
    // The surroundings of `window` as SDL knows them now.
    static Surroundings surroundings_of(SDL_Window* window);

private:
    Result present_scaled(const ScreenMemory& screen, std::uint64_t elapsed_ms, int output_width, int output_height,
                          int divisor);
    struct TextureDeleter {
        void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
    };
    bool ensure_texture(int width, int height);
    // Hands the parts of the composed output that changed to the texture; false (and the
    // next composition whole) when SDL refuses.
    bool upload_changes();

    SDL_Renderer* renderer_;
    Uint32 texture_format_ = SDL_PIXELFORMAT_ARGB8888;
    // Whether the render target still holds the last frame, so only changes need drawing.
    bool target_keeps_contents_ = false;
    std::unique_ptr<SDL_Texture, TextureDeleter> texture_;
    int texture_width_ = 0;
    int texture_height_ = 0;
    ScreenCompositor compositor_;
    Surroundings surroundings_;
    // The output's size when the surroundings were told: they are those of the window as it
    // is only while the output keeps that size.
    int surroundings_output_width_ = 0;
    int surroundings_output_height_ = 0;
};

}  // namespace quorvale
