#pragma once

namespace quorvale {

// Eleven tones of two ticks each, 440 Hz up to 880 Hz in steps of 44 (and back down);
// queued, not waited for.
void rising_chime();
void falling_chime();

}  // namespace quorvale
