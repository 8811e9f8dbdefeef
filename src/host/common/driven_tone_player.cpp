#include "host/common/driven_tone_player.hpp"

#include "device/machine.hpp"
#include "device/tone.hpp"

namespace quorvale {

bool MachineTonePlayer::stopped() {
    return tone_player_state() == PlayerState::stopped;
}

std::uint16_t MachineTonePlayer::run_unit() {
    tone_player_run_unit();
    units_driven_.fetch_add(1, std::memory_order_release);
    return speaker_frequency_hz();
}

void MachineTonePlayer::pass_units(std::uint64_t units) {
    units_driven_.fetch_add(units, std::memory_order_release);
}

void MachineTonePlayer::ring() {
    program_doorbell.ring();
}

}  // namespace quorvale
