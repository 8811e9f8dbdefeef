#pragma once

#include <cstdint>
#include <optional>

#include "host/common/driven_tone_player.hpp"
#include "host/common/square_wave_synth.hpp"

namespace quorvale {

// Runs a player's tone units at the unit boundaries of the synthesiser that renders them
// (inside its render's callback), as the recordings' drivers do: an audio callback, the
// silent timer, the tracer's video.
//
// The PC's timer starts its fast rate afresh when the speaker is switched on after a stop,
// at the tick the program waited for. A recording of a video starts its units afresh the
// same way, on the video's frames: when the player has been started since the last unit
// boundary, its first unit is put at the next frame's sample (up to a frame later) and the
// synthesiser starts from silence there. So a tone that begins after a stop (the title's
// chime, each singing orbit's first tone) begins on a frame, with every later unit, edge
// and sample of its run at the same place against the frames in every recording of the
// same answers, whatever the phase of the device's units before, the tracer's included.
class SpeakerSwitchOn {
public:
    // The player as it stands when the driver starts.
    explicit SpeakerSwitchOn(DrivenTonePlayer& player) : player_(player), stopped_(player.stopped()) {}

    // At a unit boundary of `synth`. `next_frame(sample)` gives the synthesiser's sample of
    // the first frame after its sample `sample`, or nothing when no video is recorded.
    // Returns the frequency the speaker sounds from here on.
    template <typename NextFrame>
    std::uint16_t unit(SquareWaveSynth& synth, NextFrame&& next_frame) {
        if (stopped_ && !player_.stopped()) {
            stopped_ = false;
            if (synth.silent()) {
                if (const std::optional<std::uint64_t> frame = next_frame(synth.unit_sample())) {
                    synth.restart_units_at(*frame);
                    // This boundary passes unplayed: the player's first unit is the frame's.
                    player_.pass_units(1);
                    return 0;
                }
            }
        }
        const std::uint16_t frequency = player_.run_unit();
        stopped_ = player_.stopped();
        return frequency;
    }

private:
    DrivenTonePlayer& player_;
    bool stopped_;
};

}  // namespace quorvale
