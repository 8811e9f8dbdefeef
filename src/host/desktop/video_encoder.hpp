#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvale {

// The three kinds of video file, by what they are for.
enum class VideoContainer {
    mp4,   // H.264 and AAC, 4:2:0: what sharing sites and phones take
    webm,  // VP9 and Opus (Vorbis at a rate Opus does not take): what every browser plays
    mkv,   // lossless H.264 of the RGB pixels and WavPack's float samples in Matroska: an
           // exact record of every frame and sample
};

// The container for a file name's extension (.mp4, .webm or .mkv, in any case), or none.
std::optional<VideoContainer> video_container_for(std::string_view path);
// The extension of a container, with its dot (".mp4").
std::string_view video_container_extension(VideoContainer container);

struct VideoFormat {
    int width = 1440, height = 1080;        // the composed picture's size (even numbers)
    int frames_per_second = 60;             // constant frame rate
    std::uint32_t sample_rate_hz = 48'000;  // mono float samples; 0 = no sound track
};

// Encodes pictures and sound and muxes them into one file, on the calling thread: the caller
// owns threading and buffering. Frame n's time is n / frames_per_second and sample k's is
// k / sample_rate_hz, counted from the first of each, so picture and sound never drift apart.
//
// It writes through a file descriptor the caller opened (the caller owns the target's rules:
// staging, the rename, refusals) and never closes it. It writes fragments as it goes
// (fragmented MP4, WebM and Matroska clusters), so the file is playable up to its last
// fragment if the process dies; finish() gives it its ordinary form where the container needs
// one (the MP4's fast-start form, rewritten from the start of the file where the descriptor is
// a regular file open for reading and writing; otherwise, a pipe say, the MP4 stays
// fragmented, which players play too). A write failure (a full disk, a size limit)
// ends the encoding: every later call returns false, failure() says why, and what was written
// stays playable: the file is cut back to its whole fragments. (A size limit is a write error
// only where SIGXFSZ is ignored, as the desktop program ignores it.)
//
// The encoder itself is FFmpeg's, in the quorvale_video_encoder library: the desktop program
// reaches it through its video module (video_module.hpp), the tracer and the tests link it.
class VideoEncoder {
public:
    // An encoder writing to `descriptor` from its current position (normally an empty file).
    // On failure nothing, with the reason in `error`.
    static std::unique_ptr<VideoEncoder> open(int descriptor, VideoContainer container, const VideoFormat& format,
                                              std::string& error);

    virtual ~VideoEncoder() = default;

    // The next frame: width * height pixels 0x00RRGGBB, row by row from the top.
    virtual bool add_frame(std::span<const std::uint32_t> argb_pixels) = 0;
    // The next sound samples, mono, in [-1, 1]. Ignored without a sound track.
    virtual bool add_samples(std::span<const float> mono_samples) = 0;
    // Encodes what is pending, writes the file's end, and gives the file its ordinary form.
    // Every call after it returns false.
    virtual bool finish() = 0;
    // Why the encoding ended early (empty while it has not).
    virtual const std::string& failure() const = 0;
    // A write to a full pipe (a FIFO, opened without blocking) waits a while for its reader
    // to make room, and gives up at once when `*flag` is set (it outlives the encoder).
    virtual void give_up_waiting_when(const std::atomic<bool>* flag) { static_cast<void>(flag); }

    // Frames and samples taken so far.
    virtual std::uint64_t frames_added() const = 0;
    virtual std::uint64_t samples_added() const = 0;
};

// What opens an encoder: VideoEncoder::open, where it is linked, or the video module's.
using VideoEncoderOpener = std::unique_ptr<VideoEncoder> (*)(int descriptor, VideoContainer container,
                                                             const VideoFormat& format, std::string& error);

}  // namespace quorvale
