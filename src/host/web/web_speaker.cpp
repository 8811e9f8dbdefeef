// The speaker for the page: the desktop's square-wave synthesiser, run on the page's thread
// in blocks that the page hands to its AudioWorklet, which plays them on the audio clock.
// The tone player advances only as samples are rendered, and the page renders only as far
// ahead of what the worklet has played as its look-ahead allows, so the player runs at the
// audio clock's pace: a slow or hidden page delays the sound but never loses a tone or
// hurries to catch up. Without Web Audio the page's silent timer runs the player instead.

#include <emscripten.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "device/host_contract.hpp"
#include "host/common/square_wave_synth.hpp"
#include "host/web/web_host.hpp"

namespace quorvale {
namespace {

WebSpeaker& speaker() {
    return web_host().speaker;
}

Machine& page_machine() {
    return web_host().machine;
}

std::uint16_t run_unit_and_sound() {
    return speaker().player.run_unit();
}

}  // namespace
}  // namespace quorvale

using namespace quorvale;

// The audio output has opened at this sample rate.
extern "C" EMSCRIPTEN_KEEPALIVE void web_speaker_open(std::uint32_t sample_rate_hz) {
    speaker().synth.emplace(sample_rate_hz);
}

// Renders the next `samples` samples (mono, -1 to 1); valid until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const float* web_speaker_render(std::uint32_t samples) {
    WebSpeaker& output = speaker();
    output.block.assign(samples, 0.0f);
    if (output.synth) {
        output.synth->render(std::span<float>(output.block), [] { return run_unit_and_sound(); });
    }
    output.player.ring();
    return output.block.data();
}

// The silent timer: runs the player for `units` tone units.
extern "C" EMSCRIPTEN_KEEPALIVE void web_speaker_run_silent_units(std::uint32_t units) {
    for (std::uint32_t unit = 0; unit < units; ++unit) {
        run_unit_and_sound();
    }
    speaker().player.ring();
}

// For the page's status (tests and measurements): tones the player has started since the
// program started, and tone units driven since the page opened.
extern "C" EMSCRIPTEN_KEEPALIVE double web_tones_started() {
    return static_cast<double>(page_machine().tones_started());
}
extern "C" EMSCRIPTEN_KEEPALIVE double web_units_driven() {
    return static_cast<double>(speaker().player.units_driven());
}
// 0 stopped, 1 playing, 2 idle.
extern "C" EMSCRIPTEN_KEEPALIVE int web_tone_player_state() {
    return static_cast<int>(page_machine().tone_player_state());
}
