#pragma once

#include "host/common/screen_compositor.hpp"

namespace quorvale {

// F12: saves the picture the window shows, as its last frame was composed, as a PNG in
// the user's pictures folder (the home folder without one): 4:3, sharply scaled, at the
// window's own picture size or 1280 x 960 if that is smaller. Says on standard error
// where it went, or why it could not be saved.
void save_screenshot(const ScreenCompositor& compositor);

}  // namespace quorvale
