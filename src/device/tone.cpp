#include "device/tone.hpp"
// Placeholder until this unit is written.
namespace quorvale {
void play_tone(std::int16_t, Real, std::source_location) {}
void pause(Real, std::source_location) {}
PlayerState tone_player_state() { return PlayerState::stopped; }
void tone_player_run_unit() {}
std::uint64_t tones_started() { return 0; }
std::uint16_t speaker_frequency_hz() { return 0; }
void wait_while_playing() {}
void stop_tone_player() {}
void silence_tone_player() {}
void reset_tone_service() {}
}  // namespace quorvale
