#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/common/screen_compositor.hpp"
#include "host/desktop/recording_sink.hpp"
#include "host/desktop/recording_target.hpp"
#include "host/desktop/video_encoder.hpp"

namespace quorvale {

// The picture of a video recording: the screen composed as the window shows it, at a size
// sharing sites take at full quality (4:3, as the screen), 60 frames a second.
inline constexpr int video_width = 1440;
inline constexpr int video_height = 1080;
inline constexpr int video_frames_per_second = 60;

// A video file of a recording (--record-video): each frame the screen as it stood at the
// frame's sample, composed by the ScreenCompositor (with the blink phases of the frame's
// time), and the speaker's samples beside it, encoded on the recording's writer thread.
class VideoRecordingSink final : public RecordingSink {
public:
    // For a target opened already (RecordingTarget::open) and a container its name asks for,
    // encoded by what `open_encoder` opens (the video module's encoder, in the program).
    VideoRecordingSink(RecordingTarget target, VideoContainer container, std::string path,
                       VideoEncoderOpener open_encoder);

    const char* what() const override { return "video"; }
    const std::string& path() const override { return path_; }
    bool takes_frames() const override { return true; }
    bool begin(std::uint32_t sample_rate_hz) override;
    bool commit(std::string& error) override;
    bool write_samples(std::span<const float> samples) override;
    bool write_frame(const ScreenMemory& screen, std::uint64_t frame) override;
    bool finish() override;
    const std::string& failure() const override;
    void give_up_waiting_when(const std::atomic<bool>* flag) override;

private:
    RecordingTarget target_;
    VideoContainer container_;
    std::string path_;
    VideoEncoderOpener open_encoder_;
    std::unique_ptr<VideoEncoder> encoder_;
    ScreenCompositor compositor_;
    std::string failure_;
    bool finished_ = false;
    const std::atomic<bool>* give_up_ = nullptr;
};

}  // namespace quorvale
