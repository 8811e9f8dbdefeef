/*
 * Compares the screen with a copy of the last presented one to decide whether a frame must wait.
 * holds changes nothing; presented renews the copy and, for text, the time the interval runs from,
 * so the answers depend on shown frames being reported.
 */
#include "host/common/flash_limiter.hpp"

namespace quorvale {

FlashLimiter::Change FlashLimiter::change_since_presented(const ScreenMemory& screen) const {
    const bool graphics = screen.bios_mode.load(std::memory_order_relaxed) == bios_mode_graphics;
    if (!seen_ || graphics != graphics_) {
        return Change::more;
    }
    if (graphics) {
        // The orbit's palette is set once, before it draws; its pixels are its motion.
        return Change::none;
    }
    bool colours_changed = false;
    for (std::size_t index = 0; index < palette_.size(); ++index) {
        colours_changed =
            colours_changed || (screen.palette[index].load(std::memory_order_relaxed) & 0x3F) != palette_[index];
    }
    for (std::size_t index = 0; index < cells_.size(); ++index) {
        const std::uint16_t cell = screen.cells[index].load(std::memory_order_relaxed);
        // The low byte is the character. One differing character settles the answer, even if
        // colours changed too; other bits count as colour.
        if ((cell & 0xFF) != (cells_[index] & 0xFF)) {
            return Change::more;
        }
        colours_changed = colours_changed || cell != cells_[index];
    }
    return colours_changed ? Change::colours_only : Change::none;
}

bool FlashLimiter::holds(const ScreenMemory& screen, std::uint64_t now_ms) const {
    // The time is tested first, which spares the scan of the screen once the interval is over.
    return enabled_ && now_ms < release_ms() && change_since_presented(screen) == Change::colours_only;
}

void FlashLimiter::presented(const ScreenMemory& screen, std::uint64_t now_ms) {
    if (!enabled_) {
        return;
    }
    // Must come before graphics_ is overwritten, or a change of mode would go unnoticed.
    const Change change = change_since_presented(screen);
    graphics_ = screen.bios_mode.load(std::memory_order_relaxed) == bios_mode_graphics;
    // An unchanged frame leaves the time alone: after a change at 1000, repeated frames do not
    // move the release from 1350.
    if (change == Change::none) {
        return;
    }
    // Any presented change that shows text in new colours starts the calm interval, a new
    // screen in its first colours included.
    if (!graphics_) {
        last_colour_change_ms_ = now_ms;
    }
    for (std::size_t index = 0; index < cells_.size(); ++index) {
        cells_[index] = screen.cells[index].load(std::memory_order_relaxed);
    }
    for (std::size_t index = 0; index < palette_.size(); ++index) {
        palette_[index] = screen.palette[index].load(std::memory_order_relaxed) & 0x3F;
    }
    seen_ = true;
}

}  // namespace quorvale
