/*
 * Forwards a driver's calls to the machine and totals the tone units run or passed.
 */
#include "host/common/driven_tone_player.hpp"

#include "device/host_contract.hpp"

namespace quorvale {

bool MachineTonePlayer::stopped() {
    return machine_.tone_player_state() == PlayerState::stopped;
}

std::uint16_t MachineTonePlayer::run_unit() {
    machine_.run_tone_unit();
    // The release comes after the unit, pairing with the acquire load in units_driven().
    units_driven_.fetch_add(1, std::memory_order_release);
    return machine_.speaker_frequency_hz();
}

void MachineTonePlayer::pass_units(std::uint64_t units) {
    units_driven_.fetch_add(units, std::memory_order_release);
}

void MachineTonePlayer::ring() {
    machine_.doorbell().ring();
}

}  // namespace quorvale
