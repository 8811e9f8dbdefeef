#include "host/desktop/video_encoder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "host/desktop/fifo_room.hpp"

namespace quorvale {

namespace {

// What each container holds and how its codecs are set. The choices keep the live recording
// in real time on a two-core machine beside the program: x264's veryfast preset (without the
// zerolatency tune, whose slice threads compress worse; its frame threads' delay of a few
// frames costs nothing here) and libvpx's realtime deadline, both at a constant quality that
// keeps the picture's sharp pixels (40 dB and more against the exact frames). Neither uses
// B-frames: the picture is mostly still, they would gain little, and without them every
// frame's presentation time is its decoding time from the first frame on. One keyframe a
// second: a fragment or cluster a second, so a file cut short loses at most its last second.
struct ContainerSetup {
    const char* muxer;
    const char* video_encoder;
    const char* audio_encoder;
    AVSampleFormat sample_format;
    std::int64_t audio_bit_rate;
};

ContainerSetup setup_for(VideoContainer container) {
    switch (container) {
        case VideoContainer::mp4:
            return {"mp4", "libx264", "aac", AV_SAMPLE_FMT_FLTP, 128'000};
        case VideoContainer::webm:
            return {"webm", "libvpx-vp9", "libopus", AV_SAMPLE_FMT_FLT, 96'000};
        case VideoContainer::mkv:
            // Lossless H.264 of the RGB pixels themselves: at this size it takes a third of
            // a core where FFV1 takes a whole one, and its files are a sixth of FFV1's, for
            // a picture that mostly stands still. WavPack keeps float samples exactly (FLAC
            // takes integers only).
            return {"matroska", "libx264rgb", "wavpack", AV_SAMPLE_FMT_FLTP, 0};
    }
    return {};
}

// Frames between keyframes, and the longest a fragment or cluster lasts.
constexpr int keyframe_interval_seconds = 1;
constexpr int cluster_time_limit_ms = 1000;
// The rows converted at a time where the picture changed.
constexpr int band_rows = 16;

std::string error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScaleDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using CodecContextPointer = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePointer = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPointer = std::unique_ptr<AVPacket, PacketDeleter>;
using ScalePointer = std::unique_ptr<SwsContext, ScaleDeleter>;

// An input or output context together with its own I/O context (custom I/O, which FFmpeg
// leaves to its owner to free).
struct FormatDeleter {
    void operator()(AVFormatContext* context) const {
        if (context == nullptr) {
            return;
        }
        AVIOContext* io = (context->flags & AVFMT_FLAG_CUSTOM_IO) != 0 ? context->pb : nullptr;
        if (context->iformat != nullptr) {
            avformat_close_input(&context);
        } else {
            avformat_free_context(context);
        }
        if (io != nullptr) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};
using FormatPointer = std::unique_ptr<AVFormatContext, FormatDeleter>;

constexpr int io_buffer_bytes = 64 * 1024;

// The caller's descriptor as FFmpeg's output: written at positions counted from where the
// file stood when the encoder opened, so that seeking works (a regular file) or is refused
// (a pipe).
struct DescriptorOutput {
    int descriptor = -1;
    bool seekable = false;
    // A pipe opened without blocking (a FIFO) that is full gets a while for its reader to
    // make room, unless this is set meanwhile (the recording's end waits no longer).
    const std::atomic<bool>* give_up = nullptr;
    off_t origin = 0;
    std::int64_t position = 0;
    std::int64_t end = 0;
    // Where the file ended after the muxer's last call that went well. The muxers write a
    // fragment or cluster whole within one call (they gather it in memory first), and the
    // I/O buffer is emptied after each, so the file ends with whole ones there.
    std::int64_t whole_end = 0;
    int error_number = 0;

#if LIBAVFORMAT_VERSION_MAJOR >= 61
    using Bytes = const std::uint8_t*;
#else
    using Bytes = std::uint8_t*;
#endif

    static int write(void* opaque, Bytes data, int size) {
        auto& output = *static_cast<DescriptorOutput*>(opaque);
        std::size_t written = 0;
        while (written < static_cast<std::size_t>(size)) {
            const ssize_t count = output.seekable ? pwrite(output.descriptor, data + written, size - written,
                                                           output.origin + output.position)
                                                  : ::write(output.descriptor, data + written, size - written);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for_room(output)) {
                continue;
            }
            if (count <= 0) {
                output.error_number = count < 0 ? errno : EIO;
                return AVERROR(output.error_number);
            }
            written += static_cast<std::size_t>(count);
            output.position += count;
            output.end = std::max(output.end, output.position);
        }
        return size;
    }

    // Waits for room in a full pipe as every recording writer does (wait_for_fifo_room);
    // false, with EAGAIN standing, when none came.
    static bool wait_for_room(const DescriptorOutput& output) {
        if (wait_for_fifo_room(output.descriptor, output.give_up) == 0) {
            return true;
        }
        errno = EAGAIN;
        return false;
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto& output = *static_cast<DescriptorOutput*>(opaque);
        if (!output.seekable) {
            return AVERROR(ESPIPE);
        }
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE:
                return output.end;
            case SEEK_SET:
                output.position = offset;
                break;
            case SEEK_CUR:
                output.position += offset;
                break;
            case SEEK_END:
                output.position = output.end + offset;
                break;
            default:
                return AVERROR(EINVAL);
        }
        return output.position;
    }
};

// The caller's descriptor read back from the start of the file, for the MP4's rewrite.
struct DescriptorInput {
    int descriptor = -1;
    off_t origin = 0;
    std::int64_t size = 0;
    std::int64_t position = 0;

    static int read(void* opaque, std::uint8_t* data, int size) {
        auto& input = *static_cast<DescriptorInput*>(opaque);
        for (;;) {
            const ssize_t count =
                pread(input.descriptor, data, static_cast<std::size_t>(size), input.origin + input.position);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0) {
                return AVERROR(errno);
            }
            if (count == 0) {
                return AVERROR_EOF;
            }
            input.position += count;
            return static_cast<int>(count);
        }
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto& input = *static_cast<DescriptorInput*>(opaque);
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE:
                return input.size;
            case SEEK_SET:
                input.position = offset;
                break;
            case SEEK_CUR:
                input.position += offset;
                break;
            case SEEK_END:
                input.position = input.size + offset;
                break;
            default:
                return AVERROR(EINVAL);
        }
        return input.position;
    }
};

AVIOContext* new_io_context(void* opaque, bool writing) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(io_buffer_bytes));
    if (buffer == nullptr) {
        return nullptr;
    }
    AVIOContext* io = writing ? avio_alloc_context(buffer, io_buffer_bytes, 1, opaque, nullptr,
                                                   &DescriptorOutput::write, &DescriptorOutput::seek)
                              : avio_alloc_context(buffer, io_buffer_bytes, 0, opaque, &DescriptorInput::read, nullptr,
                                                   &DescriptorInput::seek);
    if (io == nullptr) {
        av_free(buffer);
        return nullptr;
    }
    return io;
}

// A file for the MP4's fast-start form while it is being made: in the recording's own folder
// where it can be (the same file system, so a file too big for it is found out before the
// recording is touched), else in the temporary folder. Unnamed where the system allows, so
// that a process killed meanwhile leaves nothing behind; FFmpeg reaches it by its /proc name
// (its fast-start pass opens the file again by name, to read what it wrote).
struct ScratchFile {
    int descriptor = -1;
    std::string path;       // what FFmpeg opens
    std::string to_remove;  // a named file's name, removed with it

    ScratchFile() = default;
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ~ScratchFile() {
        if (!to_remove.empty()) {
            unlink(to_remove.c_str());
        }
        if (descriptor >= 0) {
            close(descriptor);
        }
    }

    bool create_beside(int recording_descriptor) {
        std::vector<std::string> folders;
        const std::string link = "/proc/self/fd/" + std::to_string(recording_descriptor);
        std::array<char, 4096> target{};
        const ssize_t length = readlink(link.c_str(), target.data(), target.size() - 1);
        if (length > 0 && target[0] == '/') {
            std::string name(target.data(), static_cast<std::size_t>(length));
            if (!name.ends_with(" (deleted)")) {
                folders.push_back(name.substr(0, std::max<std::size_t>(name.rfind('/'), 1)));
            }
        }
        const char* temporary = std::getenv("TMPDIR");
        folders.push_back(temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp");
        for (const std::string& folder : folders) {
#ifdef O_TMPFILE
            descriptor = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
            if (descriptor >= 0) {
                path = "/proc/self/fd/" + std::to_string(descriptor);
                if (access(path.c_str(), R_OK | W_OK) == 0) {
                    return true;
                }
                close(descriptor);
                descriptor = -1;
            }
#endif
            std::string name = folder + "/.quorvale-fast-start-XXXXXX";
            descriptor = mkostemp(name.data(), O_CLOEXEC);
            if (descriptor >= 0) {
                path = to_remove = name;
                return true;
            }
        }
        return false;
    }
};

class FfmpegVideoEncoder final : public VideoEncoder {
public:
    FfmpegVideoEncoder(int descriptor, VideoContainer container, const VideoFormat& format)
        : container_(container), format_(format) {
        output_.descriptor = descriptor;
    }

    ~FfmpegVideoEncoder() override {
        // An encoder dropped without finish() leaves what it wrote as it stands: fragments.
        if (format_context_ != nullptr && format_context_->pb != nullptr) {
            avio_flush(format_context_->pb);
        }
    }

    bool start(std::string& error);

    bool add_frame(std::span<const std::uint32_t> argb_pixels) override;
    bool add_samples(std::span<const float> mono_samples) override;
    bool finish() override;
    const std::string& failure() const override { return failure_; }
    void give_up_waiting_when(const std::atomic<bool>* flag) override { output_.give_up = flag; }
    std::uint64_t frames_added() const override { return frames_added_; }
    std::uint64_t samples_added() const override { return samples_added_; }

private:
    bool open_video(const ContainerSetup& setup, std::string& error);
    bool open_audio(ContainerSetup setup, std::string& error);
    SwsContext* scale_for(int rows);
    bool convert_changes(std::span<const std::uint32_t> pixels);
    bool encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame);
    bool encode_audio_frame(std::size_t count);
    bool write_check(int result, const char* what);
    bool fail(const std::string& reason);
    bool give_fast_start_form();

    VideoContainer container_;
    VideoFormat format_;
    DescriptorOutput output_;
    FormatPointer format_context_;
    CodecContextPointer video_codec_;
    CodecContextPointer audio_codec_;
    AVStream* video_stream_ = nullptr;
    AVStream* audio_stream_ = nullptr;
    // The converters to the video's pixels by the height of the band converted, and the
    // last frame's pixels as given.
    std::vector<ScalePointer> scales_;
    FramePointer scratch_frame_;
    std::vector<std::uint32_t> previous_pixels_;
    FramePointer video_frame_;
    FramePointer audio_frame_;
    PacketPointer packet_;
    std::vector<float> pending_samples_;
    std::int64_t samples_encoded_ = 0;
    std::uint64_t frames_added_ = 0;
    std::uint64_t samples_added_ = 0;
    // The file can be read back, for the MP4's fast-start form.
    bool readable_ = false;
    bool ended_ = false;
    std::string failure_;
};

bool FfmpegVideoEncoder::open_video(const ContainerSetup& setup, std::string& error) {
    const AVCodec* codec = avcodec_find_encoder_by_name(setup.video_encoder);
    if (codec == nullptr) {
        error = std::string("this FFmpeg has no ") + setup.video_encoder + " encoder";
        return false;
    }
    video_codec_.reset(avcodec_alloc_context3(codec));
    AVCodecContext& video = *video_codec_;
    video.width = format_.width;
    video.height = format_.height;
    video.time_base = AVRational{1, format_.frames_per_second};
    video.framerate = AVRational{format_.frames_per_second, 1};
    video.sample_aspect_ratio = AVRational{1, 1};
    video.gop_size = format_.frames_per_second * keyframe_interval_seconds;
    video.max_b_frames = 0;
    video.thread_count = 0;
    AVDictionary* options = nullptr;
    AVPixelFormat pixel_format = AV_PIX_FMT_YUV420P;
    switch (container_) {
        case VideoContainer::mp4:
            av_dict_set(&options, "preset", "veryfast", 0);
            av_dict_set(&options, "crf", "20", 0);
            break;
        case VideoContainer::webm:
            av_dict_set(&options, "deadline", "realtime", 0);
            av_dict_set(&options, "cpu-used", "8", 0);
            av_dict_set(&options, "crf", "30", 0);
            av_dict_set(&options, "b", "0", 0);
            av_dict_set(&options, "row-mt", "1", 0);
            av_dict_set(&options, "tile-columns", "2", 0);
            av_dict_set(&options, "lag-in-frames", "0", 0);
            break;
        case VideoContainer::mkv:
            // The pixels as they are, 8-bit RGB, at quantiser 0: lossless.
            pixel_format = AV_PIX_FMT_BGR0;
            av_dict_set(&options, "preset", "superfast", 0);
            av_dict_set(&options, "qp", "0", 0);
            break;
    }
    video.pix_fmt = pixel_format;
    if (pixel_format == AV_PIX_FMT_YUV420P) {
        // HD pictures are BT.709, in the limited range players expect; so is the conversion.
        video.colorspace = AVCOL_SPC_BT709;
        video.color_primaries = AVCOL_PRI_BT709;
        video.color_trc = AVCOL_TRC_BT709;
        video.color_range = AVCOL_RANGE_MPEG;
    }
    if ((format_context_->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        video.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    const int result = avcodec_open2(&video, codec, &options);
    av_dict_free(&options);
    if (result < 0) {
        error = std::string("cannot start the ") + setup.video_encoder + " encoder: " + error_text(result);
        return false;
    }
    video_stream_ = avformat_new_stream(format_context_.get(), nullptr);
    if (video_stream_ == nullptr || avcodec_parameters_from_context(video_stream_->codecpar, &video) < 0) {
        error = "out of memory";
        return false;
    }
    video_stream_->time_base = video.time_base;
    video_stream_->avg_frame_rate = video.framerate;
    video_stream_->r_frame_rate = video.framerate;
    video_stream_->sample_aspect_ratio = video.sample_aspect_ratio;

    video_frame_.reset(av_frame_alloc());
    if (!video_frame_) {
        error = "out of memory";
        return false;
    }
    video_frame_->format = pixel_format;
    video_frame_->width = format_.width;
    video_frame_->height = format_.height;
    if (av_frame_get_buffer(video_frame_.get(), 0) < 0) {
        error = "out of memory";
        return false;
    }
    scratch_frame_.reset(av_frame_alloc());
    if (!scratch_frame_) {
        error = "out of memory";
        return false;
    }
    scratch_frame_->format = pixel_format;
    scratch_frame_->width = format_.width;
    scratch_frame_->height = format_.height;
    if (pixel_format != AV_PIX_FMT_0RGB32 && av_frame_get_buffer(scratch_frame_.get(), 0) < 0) {
        error = "out of memory";
        return false;
    }
    previous_pixels_.assign(static_cast<std::size_t>(format_.width) * static_cast<std::size_t>(format_.height), 0);
    scales_.resize(static_cast<std::size_t>(format_.height) + 1);
    if (pixel_format != AV_PIX_FMT_0RGB32 && scale_for(format_.height) == nullptr) {
        error = "cannot convert the picture to the video's pixel format";
        return false;
    }
    return true;
}

// The converter of a band of `rows` rows, made once for each height it is asked for.
// 0x00RRGGBB words in the machine's byte order are FFmpeg's 0RGB32. Chroma is the average
// of each 2 x 2 block (area filter on full-resolution chroma).
SwsContext* FfmpegVideoEncoder::scale_for(int rows) {
    ScalePointer& scale = scales_[static_cast<std::size_t>(rows)];
    if (!scale) {
        const auto pixel_format = static_cast<AVPixelFormat>(video_frame_->format);
        scale.reset(sws_getContext(format_.width, rows, AV_PIX_FMT_0RGB32, format_.width, rows, pixel_format,
                                   SWS_AREA | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr));
        if (scale && pixel_format == AV_PIX_FMT_YUV420P) {
            // HD pictures are BT.709, in the limited range players expect.
            const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
            sws_setColorspaceDetails(scale.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
        }
    }
    return scale.get();
}

// Converts the rows of the picture that changed since the last frame into the frame the
// encoder is given, which still holds the last frame's: a picture that mostly stands still
// costs a comparison and a small band.
bool FfmpegVideoEncoder::convert_changes(std::span<const std::uint32_t> pixels) {
    const auto width = static_cast<std::size_t>(format_.width);
    int first = 0;
    int last = format_.height - 1;
    if (frames_added_ > 0) {
        while (first <= last && std::memcmp(&pixels[first * width], &previous_pixels_[first * width], width * 4) == 0) {
            ++first;
        }
        while (last >= first && std::memcmp(&pixels[last * width], &previous_pixels_[last * width], width * 4) == 0) {
            --last;
        }
        if (first > last) {
            return true;
        }
    }
    std::memcpy(&previous_pixels_[first * width], &pixels[first * width],
                static_cast<std::size_t>(last - first + 1) * width * 4);
    // Whole bands of band_rows from an even row, so that few converters are needed.
    int top = first & ~1;
    int rows = std::min(format_.height, (last + 1 - top + band_rows - 1) / band_rows * band_rows);
    top = std::min(top, format_.height - rows);
    const int stride = format_.width * 4;
    const auto* source = reinterpret_cast<const std::uint8_t*>(&pixels[static_cast<std::size_t>(top) * width]);
    AVFrame& frame = *video_frame_;
    if (frame.format == AV_PIX_FMT_0RGB32) {
        for (int row = top; row < top + rows; ++row) {
            std::memcpy(frame.data[0] + static_cast<std::ptrdiff_t>(row) * frame.linesize[0],
                        source + static_cast<std::ptrdiff_t>(row - top) * stride, static_cast<std::size_t>(stride));
        }
        return true;
    }
    // The converter's vertical chroma filter reaches a little beyond each pair of rows: the
    // band is converted with a margin into the scratch frame, and only its own rows are kept.
    const int margin_top = std::max(0, top - band_rows);
    const int converted = std::min(format_.height, top + rows + band_rows) - margin_top;
    SwsContext* scale = scale_for(converted);
    if (scale == nullptr) {
        return false;
    }
    AVFrame& scratch = *scratch_frame_;
    source = reinterpret_cast<const std::uint8_t*>(&pixels[static_cast<std::size_t>(margin_top) * width]);
    const bool subsampled = frame.format == AV_PIX_FMT_YUV420P;
    std::uint8_t* planes[4] = {};
    for (int plane = 0; plane < 3 && scratch.data[plane] != nullptr; ++plane) {
        const int plane_top = plane > 0 && subsampled ? margin_top / 2 : margin_top;
        planes[plane] = scratch.data[plane] + static_cast<std::ptrdiff_t>(plane_top) * scratch.linesize[plane];
    }
    if (sws_scale(scale, &source, &stride, 0, converted, planes, scratch.linesize) != converted) {
        return false;
    }
    for (int plane = 0; plane < 3 && frame.data[plane] != nullptr; ++plane) {
        const int shift = plane > 0 && subsampled ? 1 : 0;
        const auto bytes = static_cast<std::size_t>(std::min(frame.linesize[plane], scratch.linesize[plane]));
        for (int row = top >> shift; row < (top + rows) >> shift; ++row) {
            std::memcpy(frame.data[plane] + static_cast<std::ptrdiff_t>(row) * frame.linesize[plane],
                        scratch.data[plane] + static_cast<std::ptrdiff_t>(row) * scratch.linesize[plane], bytes);
        }
    }
    return true;
}

// Whether Opus takes this rate (it takes 48 kHz and four lower rates, not CD audio's).
bool opus_takes(std::uint32_t sample_rate_hz) {
    return sample_rate_hz == 48'000 || sample_rate_hz == 24'000 || sample_rate_hz == 16'000 ||
           sample_rate_hz == 12'000 || sample_rate_hz == 8'000;
}

bool FfmpegVideoEncoder::open_audio(ContainerSetup setup, std::string& error) {
    if (container_ == VideoContainer::webm && !opus_takes(format_.sample_rate_hz)) {
        // A sound device that runs at another rate (44.1 kHz): WebM's other sound codec,
        // which takes any, so that the samples stay the speaker's own, none resampled.
        setup.audio_encoder = "libvorbis";
        setup.sample_format = AV_SAMPLE_FMT_FLTP;
    }
    const AVCodec* codec = avcodec_find_encoder_by_name(setup.audio_encoder);
    if (codec == nullptr) {
        error = std::string("this FFmpeg has no ") + setup.audio_encoder + " encoder";
        return false;
    }
    audio_codec_.reset(avcodec_alloc_context3(codec));
    AVCodecContext& audio = *audio_codec_;
    audio.sample_fmt = setup.sample_format;
    audio.sample_rate = static_cast<int>(format_.sample_rate_hz);
    audio.time_base = AVRational{1, audio.sample_rate};
    audio.bit_rate = setup.audio_bit_rate;
    const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    av_channel_layout_copy(&audio.ch_layout, &mono);
    if ((format_context_->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        audio.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVDictionary* options = nullptr;
    if (std::string_view(setup.audio_encoder) == "libopus") {
        av_dict_set(&options, "application", "audio", 0);
    }
    const int result = avcodec_open2(&audio, codec, &options);
    av_dict_free(&options);
    if (result < 0) {
        error = std::string("cannot start the ") + setup.audio_encoder + " encoder at " +
                std::to_string(format_.sample_rate_hz) + " Hz: " + error_text(result);
        return false;
    }
    audio_stream_ = avformat_new_stream(format_context_.get(), nullptr);
    if (audio_stream_ == nullptr || avcodec_parameters_from_context(audio_stream_->codecpar, &audio) < 0) {
        error = "out of memory";
        return false;
    }
    audio_stream_->time_base = audio.time_base;
    audio_frame_.reset(av_frame_alloc());
    if (!audio_frame_) {
        error = "out of memory";
        return false;
    }
    return true;
}

bool FfmpegVideoEncoder::start(std::string& error) {
    if (format_.width <= 0 || format_.height <= 0 || format_.width % 2 != 0 || format_.height % 2 != 0 ||
        format_.frames_per_second <= 0) {
        error = "the picture's size must be even and its frame rate positive";
        return false;
    }
    struct stat status {};
    if (fstat(output_.descriptor, &status) != 0) {
        error = std::string("cannot write the video: ") + std::strerror(errno);
        return false;
    }
    output_.seekable = S_ISREG(status.st_mode);
    const int flags = fcntl(output_.descriptor, F_GETFL);
    readable_ = flags >= 0 && (flags & O_ACCMODE) == O_RDWR;
    if (output_.seekable) {
        output_.origin = lseek(output_.descriptor, 0, SEEK_CUR);
        output_.seekable = output_.origin >= 0;
        output_.origin = std::max<off_t>(output_.origin, 0);
    }

    const ContainerSetup setup = setup_for(container_);
    AVFormatContext* context = nullptr;
    if (avformat_alloc_output_context2(&context, nullptr, setup.muxer, nullptr) < 0 || context == nullptr) {
        error = std::string("this FFmpeg has no ") + setup.muxer + " muxer";
        return false;
    }
    format_context_.reset(context);
    AVIOContext* io = new_io_context(&output_, true);
    if (io == nullptr) {
        error = "out of memory";
        return false;
    }
    io->seekable = output_.seekable ? AVIO_SEEKABLE_NORMAL : 0;
    format_context_->pb = io;
    format_context_->flags |= AVFMT_FLAG_CUSTOM_IO;

    if (!open_video(setup, error) || (format_.sample_rate_hz != 0 && !open_audio(setup, error))) {
        return false;
    }

    AVDictionary* options = nullptr;
    if (container_ == VideoContainer::mp4) {
        // Fragmented while it is written: a moov without samples, then a fragment a second.
        // The moov waits for the first fragment, so that it can say where each track
        // starts (an edit list skips the AAC encoder's priming samples) rather than shift
        // the picture by them.
        av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+delay_moov+default_base_moof", 0);
    } else {
        av_dict_set(&options, "cluster_time_limit", std::to_string(cluster_time_limit_ms).c_str(), 0);
    }
    const int result = avformat_write_header(format_context_.get(), &options);
    av_dict_free(&options);
    if (result < 0 || output_.error_number != 0) {
        error = std::string("cannot write the video: ") +
                (output_.error_number != 0 ? std::strerror(output_.error_number) : error_text(result));
        return false;
    }
    avio_flush(format_context_->pb);
    if (output_.error_number != 0) {
        error = std::string("cannot write the video: ") + std::strerror(output_.error_number);
        return false;
    }
    output_.whole_end = output_.position;
    packet_.reset(av_packet_alloc());
    if (!packet_) {
        error = "out of memory";
        return false;
    }
    return true;
}

bool FfmpegVideoEncoder::fail(const std::string& reason) {
    if (!ended_) {
        ended_ = true;
        failure_ = reason;
        // What reached the file ends with whole fragments (or clusters): the one being written
        // when the write failed goes.
        if (output_.error_number != 0 && output_.seekable && output_.whole_end > 0) {
            // Should that fail too, the file keeps its torn end, where players stop.
            [[maybe_unused]] const int ignored = ftruncate(output_.descriptor, output_.origin + output_.whole_end);
        }
    }
    return false;
}

bool FfmpegVideoEncoder::write_check(int result, const char* what) {
    if (output_.error_number != 0) {
        return fail(std::string("writing the video failed: ") + std::strerror(output_.error_number));
    }
    if (result < 0) {
        return fail(std::string(what) + ": " + error_text(result));
    }
    return true;
}

bool FfmpegVideoEncoder::encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
    int result = avcodec_send_frame(codec, frame);
    if (result < 0) {
        return fail(std::string("encoding the video failed: ") + error_text(result));
    }
    for (;;) {
        result = avcodec_receive_packet(codec, packet_.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            break;
        }
        if (result < 0) {
            return fail(std::string("encoding the video failed: ") + error_text(result));
        }
        if (codec == audio_codec_.get() && container_ != VideoContainer::mp4) {
            // The encoder dates its first packet before the first sample by its priming
            // samples (Opus's pre-skip). Matroska counts those inside the block's time and
            // says how many in CodecDelay, so the packet is dated from the start: sample 0
            // then plays at time 0, beside frame 0, and no stream is shifted.
            packet_->pts += codec->initial_padding;
            packet_->dts += codec->initial_padding;
        }
        av_packet_rescale_ts(packet_.get(), codec->time_base, stream->time_base);
        packet_->stream_index = stream->index;
        result = av_interleaved_write_frame(format_context_.get(), packet_.get());
        // Whatever a finished fragment left in the I/O buffer goes to the file now, so that
        // a process killed later still leaves it there.
        avio_flush(format_context_->pb);
        if (!write_check(result, "writing the video failed")) {
            return false;
        }
        output_.whole_end = output_.position;
    }
    return true;
}

bool FfmpegVideoEncoder::add_frame(std::span<const std::uint32_t> argb_pixels) {
    if (ended_) {
        return false;
    }
    if (argb_pixels.size() != static_cast<std::size_t>(format_.width) * static_cast<std::size_t>(format_.height)) {
        return fail("a frame of the wrong size was given to the video encoder");
    }
    if (av_frame_make_writable(video_frame_.get()) < 0) {
        return fail("out of memory");
    }
    if (!convert_changes(argb_pixels)) {
        return fail("cannot convert the picture to the video's pixel format");
    }
    video_frame_->pts = static_cast<std::int64_t>(frames_added_);
    ++frames_added_;
    return encode(video_codec_.get(), video_stream_, video_frame_.get());
}

bool FfmpegVideoEncoder::encode_audio_frame(std::size_t count) {
    AVFrame& frame = *audio_frame_;
    av_frame_unref(&frame);
    frame.format = audio_codec_->sample_fmt;
    frame.sample_rate = audio_codec_->sample_rate;
    frame.nb_samples = static_cast<int>(count);
    if (av_channel_layout_copy(&frame.ch_layout, &audio_codec_->ch_layout) < 0 || av_frame_get_buffer(&frame, 0) < 0) {
        return fail("out of memory");
    }
    // One channel: planar and packed float are the same bytes.
    std::memcpy(frame.data[0], pending_samples_.data(), count * sizeof(float));
    pending_samples_.erase(pending_samples_.begin(), pending_samples_.begin() + static_cast<std::ptrdiff_t>(count));
    frame.pts = samples_encoded_;
    samples_encoded_ += static_cast<std::int64_t>(count);
    return encode(audio_codec_.get(), audio_stream_, &frame);
}

bool FfmpegVideoEncoder::add_samples(std::span<const float> mono_samples) {
    if (ended_) {
        return false;
    }
    samples_added_ += mono_samples.size();
    if (!audio_codec_) {
        return true;
    }
    pending_samples_.insert(pending_samples_.end(), mono_samples.begin(), mono_samples.end());
    const auto frame_samples = static_cast<std::size_t>(audio_codec_->frame_size > 0 ? audio_codec_->frame_size : 4096);
    while (pending_samples_.size() >= frame_samples) {
        if (!encode_audio_frame(frame_samples)) {
            return false;
        }
    }
    return true;
}

bool FfmpegVideoEncoder::finish() {
    if (ended_) {
        return false;
    }
    if (audio_codec_ && !pending_samples_.empty() && !encode_audio_frame(pending_samples_.size())) {
        return false;
    }
    if (!encode(video_codec_.get(), video_stream_, nullptr) ||
        (audio_codec_ && !encode(audio_codec_.get(), audio_stream_, nullptr))) {
        return false;
    }
    if (!write_check(av_write_trailer(format_context_.get()), "ending the video failed")) {
        return false;
    }
    avio_flush(format_context_->pb);
    if (!write_check(0, "ending the video failed")) {
        return false;
    }
    if (container_ == VideoContainer::mp4 && output_.seekable && readable_ && !give_fast_start_form()) {
        return false;
    }
    ended_ = true;
    return true;
}

// Gives the finished fragmented MP4 its ordinary form, with the index (moov) first so that
// players start at once: the fragments are read back, muxed again into a scratch file, and
// that is copied over them. The copy runs from the end of the file to its start: a process
// killed meanwhile leaves the fragmented file's beginning, which still plays up to where the
// copy had come. Where this cannot be done, the file stays fragmented, which plays too.
bool FfmpegVideoEncoder::give_fast_start_form() {
    const auto keep_fragments = [this](const std::string& why) {
        return fail("the video is complete but stays fragmented: " + why);
    };
    DescriptorInput input{output_.descriptor, output_.origin, output_.end, 0};
    FormatPointer demuxer(avformat_alloc_context());
    AVIOContext* input_io = new_io_context(&input, false);
    if (!demuxer || input_io == nullptr) {
        return keep_fragments("out of memory");
    }
    demuxer->pb = input_io;
    demuxer->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVFormatContext* demuxer_pointer = demuxer.release();
    // Every packet as the fragments hold it (the edit list applied on reading would drop the
    // last one); the new file's edit list comes from the packets again.
    AVDictionary* demuxer_options = nullptr;
    av_dict_set(&demuxer_options, "advanced_editlist", "0", 0);
    int result = avformat_open_input(&demuxer_pointer, nullptr, av_find_input_format("mp4"), &demuxer_options);
    av_dict_free(&demuxer_options);
    if (result < 0) {
        // avformat_open_input freed the context, but not the custom I/O context.
        av_freep(&input_io->buffer);
        avio_context_free(&input_io);
        return keep_fragments("cannot read it back: " + error_text(result));
    }
    demuxer.reset(demuxer_pointer);

    ScratchFile scratch;
    if (!scratch.create_beside(output_.descriptor)) {
        return keep_fragments(std::string("no scratch file: ") + std::strerror(errno));
    }
    AVFormatContext* muxer_pointer = nullptr;
    if (avformat_alloc_output_context2(&muxer_pointer, nullptr, "mp4", scratch.path.c_str()) < 0) {
        return keep_fragments("no mp4 muxer");
    }
    FormatPointer muxer(muxer_pointer);
    for (unsigned index = 0; index < demuxer->nb_streams; ++index) {
        AVStream* in = demuxer->streams[index];
        AVStream* out = avformat_new_stream(muxer.get(), nullptr);
        if (out == nullptr || avcodec_parameters_copy(out->codecpar, in->codecpar) < 0) {
            return keep_fragments("out of memory");
        }
        out->codecpar->codec_tag = 0;
        out->time_base = in->time_base;
        out->avg_frame_rate = in->avg_frame_rate;
        out->r_frame_rate = in->r_frame_rate;
        out->sample_aspect_ratio = in->sample_aspect_ratio;
    }
    if ((result = avio_open(&muxer->pb, scratch.path.c_str(), AVIO_FLAG_WRITE)) < 0) {
        return keep_fragments("cannot write the scratch file: " + error_text(result));
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "faststart", 0);
    // The edit lists in samples, not in milliseconds, which would cut up to one from the sound.
    av_dict_set(&options, "movie_timescale", std::to_string(audio_codec_ ? audio_codec_->sample_rate : 1000).c_str(),
                0);
    result = avformat_write_header(muxer.get(), &options);
    av_dict_free(&options);
    PacketPointer packet(av_packet_alloc());
    while (result >= 0 && packet) {
        result = av_read_frame(demuxer.get(), packet.get());
        if (result == AVERROR_EOF) {
            result = av_write_trailer(muxer.get());
            break;
        }
        if (result >= 0) {
            AVStream* in = demuxer->streams[packet->stream_index];
            if (in->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && audio_codec_ && audio_codec_->frame_size > 0) {
                // The packets come back without their durations, and the muxer would give the
                // last one none, cutting its sound from the edit list. Each lasts its frame, the
                // last one up to the last sample (the encoder padded its frame with silence):
                // the edit list then holds every sample, and no padding. Time 0 is the first
                // sample; the encoder's priming packets lie before it.
                const AVRational per_sample{1, audio_codec_->sample_rate};
                const std::int64_t end = av_rescale_q(samples_encoded_, per_sample, in->time_base);
                const std::int64_t whole = av_rescale_q(audio_codec_->frame_size, per_sample, in->time_base);
                packet->duration = std::clamp<std::int64_t>(end - packet->pts, 0, whole);
            }
            av_packet_rescale_ts(packet.get(), in->time_base, muxer->streams[packet->stream_index]->time_base);
            packet->pos = -1;
            result = av_interleaved_write_frame(muxer.get(), packet.get());
        }
    }
    const int close_result = avio_closep(&muxer->pb);
    if (!packet || result < 0 || close_result < 0) {
        return keep_fragments("remuxing failed: " + error_text(result < 0 ? result : close_result));
    }

    struct stat status {};
    if (fstat(scratch.descriptor, &status) != 0) {
        return keep_fragments(std::strerror(errno));
    }
    const std::int64_t size = status.st_size;
    // Room for the whole form first, so that a full disk leaves the fragments untouched.
    if (size > output_.end) {
        const int error_number = posix_fallocate(output_.descriptor, output_.origin, size);
        if (error_number != 0 && error_number != EOPNOTSUPP && error_number != EINVAL) {
            [[maybe_unused]] const int ignored = ftruncate(output_.descriptor, output_.origin + output_.end);
            return keep_fragments(std::strerror(error_number));
        }
    }
    std::vector<unsigned char> block(1 << 20);
    std::int64_t copied_from = size;
    while (copied_from > 0) {
        const std::int64_t start = std::max<std::int64_t>(0, copied_from - static_cast<std::int64_t>(block.size()));
        const auto length = static_cast<std::size_t>(copied_from - start);
        std::size_t done = 0;
        while (done < length) {
            const ssize_t count = pread(scratch.descriptor, block.data() + done, length - done, start + done);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                return fail(std::string("rewriting the video failed: ") + std::strerror(count < 0 ? errno : EIO));
            }
            done += static_cast<std::size_t>(count);
        }
        done = 0;
        while (done < length) {
            const ssize_t count =
                pwrite(output_.descriptor, block.data() + done, length - done, output_.origin + start + done);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                return fail(std::string("rewriting the video failed: ") + std::strerror(count < 0 ? errno : EIO));
            }
            done += static_cast<std::size_t>(count);
        }
        copied_from = start;
    }
    if (ftruncate(output_.descriptor, output_.origin + size) != 0) {
        return fail(std::string("rewriting the video failed: ") + std::strerror(errno));
    }
    output_.end = size;
    return true;
}

}  // namespace

std::unique_ptr<VideoEncoder> VideoEncoder::open(int descriptor, VideoContainer container, const VideoFormat& format,
                                                 std::string& error) {
    av_log_set_level(AV_LOG_QUIET);
    auto encoder = std::make_unique<FfmpegVideoEncoder>(descriptor, container, format);
    if (!encoder->start(error)) {
        return nullptr;
    }
    return encoder;
}

}  // namespace quorvale
