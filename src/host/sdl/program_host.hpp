#pragma once

#include "device/host_contract.hpp"
#include "host/desktop/real_time_host.hpp"
#include "host/sdl/speaker_output.hpp"

namespace quorvale {

// The host the device services see in the desktop program: host/desktop's model host, with
// the duties filled by the window: its sound output drives the tones (the output's silent
// timer kept ticking while the program waits for time), the event loop delivers the keys
// and presents the pictures through the gate, and the termination signals are the ending
// watch's (sdl/ending_watch), which run_sdl_program installs before anything else.
class SdlHost final : public RealTimeHost {
public:
    SdlHost(Machine& machine, SpeakerOutput& speaker) : RealTimeHost(machine) {
        tones_driven_by_host([&speaker] { speaker.keep_time(); });
        rest_at_waits(&speaker.program_rest());
        keys_delivered_by_host();
        pictures_presented_through_gate();
        signals_handled_by_host();
    }
};

}  // namespace quorvale
