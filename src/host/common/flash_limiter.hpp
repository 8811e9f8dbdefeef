#pragma once

#include <array>
#include <cstdint>

#include "device/screen_memory.hpp"

namespace quorvale {

// Calm flashing, for users who ask for reduced motion: a frame that would change only the
// colours of the text screen (the title's frame, redrawn in new colours on every pass) is
// held back until a calm interval has passed since the colours last changed on screen, so
// that they change at most three times a second (the WCAG limit for flashes). A frame that
// changes any character, the mode or the cursor is never held: keys are answered at once.
// The hosts ask before each frame they would present and report the frames they present;
// a program waiting for the next presented frame waits through the hold.
class FlashLimiter {
public:
    // More than a third of a second, so that no second can hold four colour changes.
    static constexpr std::uint64_t calm_interval_ms = 350;

    explicit FlashLimiter(bool enabled = false) : enabled_(enabled) {}

    bool enabled() const { return enabled_; }
    void set_enabled(bool enabled) { enabled_ = enabled; }

    // Whether a frame showing `screen` now (`now_ms` on any steady clock) must wait: the
    // limiter is enabled, the screen shows text as the last presented frame did, with the
    // same characters and some colours changed, less than the calm interval after the last
    // presented change of colours.
    bool holds(const ScreenMemory& screen, std::uint64_t now_ms) const;
    // When a held frame may be shown.
    std::uint64_t release_ms() const { return last_colour_change_ms_ + calm_interval_ms; }

    // A frame showing `screen` was presented at `now_ms`.
    void presented(const ScreenMemory& screen, std::uint64_t now_ms);

private:
    enum class Change { none, colours_only, more };
    Change change_since_presented(const ScreenMemory& screen) const;

    bool enabled_;
    bool seen_ = false;
    bool graphics_ = false;
    std::array<std::uint16_t, text_columns * text_rows> cells_{};
    std::array<std::uint8_t, 16> palette_{};
    std::uint64_t last_colour_change_ms_ = 0;
};

}  // namespace quorvale
