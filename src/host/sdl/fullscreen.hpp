#pragma once

#include <SDL2/SDL.h>

namespace quorvale {

// F11, Alt+Enter and --fullscreen. Under a window manager the window goes fullscreen on
// its display the usual way. An X server with no window manager has nobody to carry that
// out: the window would stay as it was while SDL took it for the size of the screen, and
// the picture, laid out for the screen, would show a magnified corner. There the window is
// moved and resized to cover its display itself, and put back where it was.
class FullscreenSwitch {
public:
    explicit FullscreenSwitch(SDL_Window* window);
    void toggle();
    bool active() const;

private:
    SDL_Window* window_;
    bool by_resizing_ = false;
    bool resized_active_ = false;
    SDL_Rect windowed_{};
};

}  // namespace quorvale
