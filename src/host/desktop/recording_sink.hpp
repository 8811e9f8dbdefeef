#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "device/screen_memory.hpp"

namespace quorvale {

// One file a recording writes, as the recording's writer thread sees it: a WAV of the
// speaker, or a video of the screen and the speaker. Every call but begin() and commit()
// comes from the writer thread.
class RecordingSink {
public:
    virtual ~RecordingSink() = default;

    // What it records, for the lines the program says: "audio" or "video".
    virtual const char* what() const = 0;
    // The name the user gave.
    virtual const std::string& path() const = 0;
    // Whether it takes the screen's frames as well as the samples.
    virtual bool takes_frames() const { return false; }

    // Before any window opens: writes what the file starts with (a header), so that a
    // target that takes nothing is refused there. False, with failure() saying why.
    virtual bool begin(std::uint32_t sample_rate_hz) = 0;
    // The program starts: the file takes its name. False, with the reason in `error`.
    virtual bool commit(std::string& error) = 0;

    // The next samples of the sound clock, and the next frame: the screen as it stood at
    // the frame's sample (RecordingClock), numbered from 0. False once writing failed.
    virtual bool write_samples(std::span<const float> samples) = 0;
    virtual bool write_frame(const ScreenMemory& screen, std::uint64_t frame) {
        static_cast<void>(screen);
        static_cast<void>(frame);
        return true;
    }
    // Brings the file to its end and closes it. False when that failed.
    virtual bool finish() = 0;
    // Why writing failed, when it did.
    virtual const std::string& failure() const = 0;

    // A write that waits for a reader to make room gives up once `*flag` is set (the flag
    // outlives the sink).
    virtual void give_up_waiting_when(const std::atomic<bool>* flag) { static_cast<void>(flag); }
};

// Copies the screen as it stands into `copy` (relaxed loads, as the window reads it): the
// cells, the palette, the mode and the cursor, and the pixels while graphics are shown.
void copy_screen(const ScreenMemory& screen, ScreenMemory& copy);

}  // namespace quorvale
