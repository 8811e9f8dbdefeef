#pragma once

#include <cstdint>

#include "device/extended_real.hpp"
#include "platform/source_location.hpp"

namespace quorvale {

// Queues a tone of `frequency_hz` for `duration_ticks` clock ticks and returns at once
// unless 32 tones are waiting already (or the player has to be started at the next tick).
// Duration 0 stops the sound and drops the waiting tones.
void play_tone(std::int16_t frequency_hz, Real duration_ticks, SourceLocation where = SourceLocation::current());

// Waits round(seconds x 18.2065) clock tick boundaries, passing a check point before each
// and once more before it returns.
void pause(Real seconds, SourceLocation where = SourceLocation::current());

enum class PlayerState : std::uint8_t { stopped, playing, idle };

// The player's state as the program thread sees it.
PlayerState tone_player_state();

// The player itself, driven by the host once per tone unit: by the audio callback (sample
// accurate), by a silent timer thread, or by a test's virtual clock. Lock-free, never blocks.
void tone_player_run_unit();

// How many tones the player has started since start-up (tests log tones by it).
std::uint64_t tones_started();

// What the speaker sounds now: the frequency given to play_tone, or 0 while silent or off.
std::uint16_t speaker_frequency_hz();

// For the frame's end: wait while the player is playing; stop it at the next clock tick.
void wait_while_playing();
void stop_tone_player();
// For a quit from outside: silence now and drop every waiting tone, without waiting.
void silence_tone_player();

// Start-up state: the player stopped, nothing queued, no tone started. The queue's room,
// once reserved by a first tone, is kept for the life of the process (a player on another
// thread may still be reading it), so only the first tone of the process can meet error 7.
void reset_tone_service();

}  // namespace quorvale
