// A lossless video recording of the screen, frame for frame: each frame the compositor's
// picture of the screen memory as it stood when the sound clock reached the frame's sample
// (with the blink phases of the frame's time), decoded back by Debian's ffmpeg.
#include "host/desktop/video_recording.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../support/files.hpp"
#include "host/common/screen_compositor.hpp"
#include "host/desktop/recording_clock.hpp"
#include "host/desktop/speaker_recording.hpp"

namespace quorvale {
namespace {

bool ffmpeg_installed() {
    return std::system("ffmpeg -version > /dev/null 2>&1") == 0;
}

// The frames of a video file, decoded to 0xRRGGBB words.
std::vector<std::vector<std::uint32_t>> decoded_frames(const std::string& path) {
    std::vector<std::vector<std::uint32_t>> frames;
    const std::string command = "ffmpeg -v error -nostdin -i '" + path + "' -map 0:v:0 -f rawvideo -pix_fmt rgb24 -";
    FILE* decoder = ::popen(command.c_str(), "r");
    if (decoder == nullptr) {
        return frames;
    }
    std::vector<unsigned char> bytes(static_cast<std::size_t>(video_width) * video_height * 3);
    while (std::fread(bytes.data(), 1, bytes.size(), decoder) == bytes.size()) {
        std::vector<std::uint32_t>& frame = frames.emplace_back(bytes.size() / 3);
        for (std::size_t pixel = 0; pixel < frame.size(); ++pixel) {
            frame[pixel] = (std::uint32_t{bytes[3 * pixel]} << 16) | (std::uint32_t{bytes[3 * pixel + 1]} << 8) |
                           bytes[3 * pixel + 2];
        }
    }
    ::pclose(decoder);
    return frames;
}

TEST(VideoRecording, EveryFrameOfALosslessFileIsTheComposedScreenAtItsSample) {
    if (!ffmpeg_installed()) {
        GTEST_SKIP() << "ffmpeg is not installed (Debian's ffmpeg package)";
    }
    test_support::TemporaryFolder folder{"video-recording"};
    ASSERT_TRUE(folder.made());
    const std::string path = folder.path() + "/run.mkv";
    std::string error;
    std::optional<RecordingTarget> target = RecordingTarget::open(path, error);
    ASSERT_TRUE(target) << error;

    ScreenMemory screen;
    SpeakerRecording recording(std::nullopt, std::chrono::seconds(10));
    recording.add(
        std::make_unique<VideoRecordingSink>(std::move(*target), VideoContainer::mkv, path, &VideoEncoder::open),
        &screen);
    recording.begin(48'000);
    ASSERT_TRUE(recording.recording()) << recording.start_failure();
    ASSERT_TRUE(recording.commit(error)) << error;

    // The expected pictures, composed from copies of the screen taken by the same clock.
    ScreenCompositor compositor;
    RecordingClock clock(48'000, 60);
    std::vector<std::vector<std::uint32_t>> expected;
    ScreenMemory copy;
    const auto take_expected = [&](std::uint64_t frame) {
        copy_screen(screen, copy);
        compositor.compose(copy, frame * 1000 / 60, video_width, video_height);
        std::vector<std::uint32_t>& picture = expected.emplace_back(compositor.output());
        for (std::uint32_t& word : picture) {
            word &= 0x00FF'FFFF;
        }
    };
    // Two seconds in pieces of a device's size; between them the program changes the
    // screen: text (with a blinking cell, whose phase follows the frame's time), then the
    // graphics screen pixel by pixel, and a palette change.
    const std::size_t piece_samples = 1'024;
    const std::vector<float> piece(piece_samples, 0.0f);
    for (int piece_number = 0; piece_number < 94; ++piece_number) {
        if (piece_number < 40) {
            screen.store_cell(1 + piece_number % 25, 1 + piece_number,
                              static_cast<std::uint8_t>('A' + piece_number % 26), piece_number == 5 ? 0x8E : 0x1F);
        } else {
            if (piece_number == 40) {
                screen.bios_mode.store(bios_mode_graphics, std::memory_order_relaxed);
            }
            for (int dot = 0; dot < 50; ++dot) {
                const int x = (piece_number * 37 + dot * 13) % graphics_width;
                const int y = (piece_number * 11 + dot * 7) % graphics_height;
                screen.pixels[y * graphics_width + x].store(static_cast<std::uint8_t>(9 + dot % 7),
                                                            std::memory_order_relaxed);
            }
            if (piece_number == 70) {
                screen.palette[12].store(0x2A, std::memory_order_relaxed);
            }
        }
        // A frame whose sample ends the piece is taken at once, as the screen stands.
        clock.advance(
            piece_samples, [](std::size_t, std::size_t) {}, take_expected);
        clock.take_due_frame(take_expected);
        recording.append(piece);
        for (int look = 0; look < 10'000 && recording.frames_waiting() > 0; ++look) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    recording.finish();

    const std::vector<std::vector<std::uint32_t>> frames = decoded_frames(path);
    ASSERT_EQ(frames.size(), expected.size());
    for (std::size_t frame = 0; frame < frames.size(); ++frame) {
        ASSERT_TRUE(frames[frame] == expected[frame]) << "frame " << frame << " differs from the composed screen";
    }
    // The file's frames do change: the screen was drawn meanwhile.
    EXPECT_NE(frames.front(), frames.back());
}

}  // namespace
}  // namespace quorvale
