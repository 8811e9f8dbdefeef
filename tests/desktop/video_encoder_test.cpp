// The video encoder's own rules: which file names name which container, the formats and
// calls it refuses, and that a refused or failed encoder stays ended. What the files hold is
// read back by ffprobe and ffmpeg in test_video_files.py.
#include "host/desktop/video_encoder.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "../support/files.hpp"

namespace quorvale {
namespace {

using test_support::TemporaryFolder;

// Matching ignores case and looks only at the last extension of the file's own name. The loop over
// a fixed table pins both sides, the names that choose a container and those that give nullopt,
// and the path is printed when a case fails.
TEST(VideoEncoder, NamesTheContainerByTheExtensionInAnyCase) {
    struct Case {
        const char* path;
        std::optional<VideoContainer> container;
    };
    // "run.mp4.wav" ends in .wav, so the .mp4 inside it counts for nothing. "mp4" has no dot at
    // all, and ".mp4" and "videos/.webm" have nothing before the dot, so these are names without
    // an extension.
    const Case cases[] = {
        {"run.mp4", VideoContainer::mp4},
        {"/videos/run.MP4", VideoContainer::mp4},
        {"run.webm", VideoContainer::webm},
        {"a/b.WebM", VideoContainer::webm},
        {"run.mkv", VideoContainer::mkv},
        {"run.mKv", VideoContainer::mkv},
        {"run.mp4.wav", std::nullopt},
        {"run.avi", std::nullopt},
        {"run", std::nullopt},
        {"mp4", std::nullopt},
        {".mp4", std::nullopt},
        {"videos/.webm", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(video_container_for(c.path), c.container) << c.path;
    }
    // The two functions have to agree: "x" plus the extension must lead back to the same
    // container. This holds only if the extension brings its own dot, as in "x.mp4".
    for (VideoContainer container : {VideoContainer::mp4, VideoContainer::webm, VideoContainer::mkv}) {
        EXPECT_EQ(video_container_for("x" + std::string(video_container_extension(container))), container);
    }
}

// Owns a descriptor for the length of a scope. The encoder is given the bare number, so the tests
// declare this object before the encoder, and it is then closed after the encoder is destroyed.
class OpenedFile {
public:
    // O_TRUNC lets a path be used again within one test, each time starting from an empty file. A
    // failed open leaves -1 here, which the destructor knows not to close.
    explicit OpenedFile(const std::string& path) : descriptor_(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600)) {}
    ~OpenedFile() {
        if (descriptor_ >= 0) {
            close(descriptor_);
        }
    }
    // A copy would close the same descriptor a second time, perhaps after the number had gone to
    // another file.
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    int descriptor() const { return descriptor_; }
    // Seeking to the end moves the file's write position as well, so ask for the size only when
    // the encoder is done writing.
    off_t size() const { return lseek(descriptor_, 0, SEEK_END); }

private:
    int descriptor_;
};

TEST(VideoEncoder, RefusesFormatsItCannotEncodeWithAReason) {
    TemporaryFolder folder("video-encoder");
    ASSERT_TRUE(folder.made());
    struct Case {
        VideoContainer container;
        VideoFormat format;
        const char* reason;
    };
    // 641 is odd though 480 is even, so one bad side is enough. A width of 0 is refused with the
    // same words about even sizes. Fields not named keep VideoFormat's defaults.
    const Case cases[] = {
        {VideoContainer::mp4, {.width = 641, .height = 480}, "even"},
        {VideoContainer::mkv, {.width = 0, .height = 480}, "even"},
        {VideoContainer::mp4, {.frames_per_second = 0}, "frame rate"},
        // No codec takes a rate this odd.
        {VideoContainer::mp4, {.width = 64, .height = 48, .sample_rate_hz = 1'234}, "1234 Hz"},
    };
    for (const Case& c : cases) {
        OpenedFile file(folder.path() + "/refused");
        // A fresh string for each case, so that a reason left by the case before cannot satisfy
        // this one.
        std::string error;
        EXPECT_EQ(VideoEncoder::open(file.descriptor(), c.container, c.format, error), nullptr);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// Opus has no 44,100 Hz mode, so the encoder has to choose WebM's other sound codec instead of
// refusing the format.
TEST(VideoEncoder, AWebmAtARateOpusDoesNotTakeGetsVorbis) {
    TemporaryFolder folder("video-encoder");
    ASSERT_TRUE(folder.made());
    OpenedFile file(folder.path() + "/cd.webm");
    std::string error;
    const auto encoder = VideoEncoder::open(file.descriptor(), VideoContainer::webm,
                                            {.width = 64, .height = 48, .sample_rate_hz = 44'100}, error);
    ASSERT_NE(encoder, nullptr) << error;
    // 735 samples are 44,100 / 60, a sixtieth of a second for each frame; thirty rounds give
    // 22,050 samples, half a second of sound.
    for (int frame = 0; frame < 30; ++frame) {
        ASSERT_TRUE(encoder->add_frame(std::vector<std::uint32_t>(64 * 48, 0x0000'FF00)));
        ASSERT_TRUE(encoder->add_samples(std::vector<float>(735, 0.1f)));
    }
    ASSERT_TRUE(encoder->finish()) << encoder->failure();
    const std::vector<unsigned char> bytes = test_support::file_bytes(folder.path() + "/cd.webm");
    // The length is passed because the file holds zero bytes. The view borrows from bytes, which
    // must outlive it.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Matroska and WebM name a track's codec in plain text, so a search of the raw bytes is enough
    // to tell Vorbis from Opus.
    EXPECT_NE(text.find("A_VORBIS"), std::string_view::npos);
}

// The same pictures go through a descriptor that can be read and one that can only be written.
// Both must finish without failure; only the layout of the file may differ.
TEST(VideoEncoder, AnMp4ThatCannotBeReadBackStaysFragmented) {
    TemporaryFolder folder("video-encoder");
    ASSERT_TRUE(folder.made());
    for (const int access : {O_RDWR, O_WRONLY}) {
        const std::string path = folder.path() + (access == O_RDWR ? "/read-write.mp4" : "/write-only.mp4");
        // Opened by hand because OpenedFile asks for O_RDWR, and the write-only case is the point
        // of the test.
        const int descriptor = open(path.c_str(), access | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(descriptor, 0);
        std::string error;
        const auto encoder = VideoEncoder::open(descriptor, VideoContainer::mp4,
                                                {.width = 64, .height = 48, .sample_rate_hz = 0}, error);
        ASSERT_NE(encoder, nullptr) << error;
        for (int frame = 0; frame < 150; ++frame) {
            // Each picture is one flat colour unlike the others: frame 1 is 0x010203 and frame 149
            // is 0x962BBF, still within 24 bits.
            ASSERT_TRUE(encoder->add_frame(std::vector<std::uint32_t>(64 * 48, 0x0001'0203u * frame)));
        }
        EXPECT_TRUE(encoder->finish()) << encoder->failure();
        close(descriptor);
        // Reads through the path with a new opening of the file, so it works for the write-only
        // case too.
        const std::vector<unsigned char> bytes = test_support::file_bytes(path);
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // Fast start: the index before the pictures, and no fragments.
        EXPECT_EQ(text.find("moof") != std::string_view::npos, access == O_WRONLY) << path;
        // Holds for both layouts. A missing moov gives npos, the largest value, which is less than
        // nothing and fails the check.
        EXPECT_EQ(text.find("moov") < text.find("mdat"), true) << path;
    }
}

// Linux's /dev/full opens normally and fails each write with ENOSPC. A refusal here shows that the
// encoder already writes while opening, and that the system's own error text reaches the caller.
TEST(VideoEncoder, AFullDeviceIsRefusedAtOpen) {
    const int descriptor = open("/dev/full", O_WRONLY);
    if (descriptor < 0) {
        GTEST_SKIP() << "no /dev/full here";
    }
    std::string error;
    EXPECT_EQ(VideoEncoder::open(descriptor, VideoContainer::mkv, {.width = 64, .height = 48}, error), nullptr);
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    close(descriptor);
}

TEST(VideoEncoder, AWrongFrameEndsTheEncodingAndEveryLaterCallFails) {
    TemporaryFolder folder("video-encoder");
    ASSERT_TRUE(folder.made());
    OpenedFile file(folder.path() + "/ended.mkv");
    std::string error;
    const auto encoder = VideoEncoder::open(file.descriptor(), VideoContainer::mkv, {.width = 64, .height = 48}, error);
    ASSERT_NE(encoder, nullptr) << error;
    const std::vector<std::uint32_t> frame(64 * 48, 0x00FF'5500);
    EXPECT_TRUE(encoder->add_frame(frame));
    EXPECT_TRUE(encoder->add_samples(std::vector<float>(800, 0.25f)));
    // 64 * 47 is 3,008 pixels where the format needs 3,072, one row too few.
    EXPECT_FALSE(encoder->add_frame(std::vector<std::uint32_t>(64 * 47)));
    EXPECT_NE(encoder->failure().find("wrong size"), std::string::npos) << encoder->failure();
    // This very frame was accepted above, so what refuses it now is the ended state and not its
    // size.
    EXPECT_FALSE(encoder->add_frame(frame));
    EXPECT_FALSE(encoder->add_samples(std::vector<float>(800)));
    EXPECT_FALSE(encoder->finish());
    // The counters stand at what was accepted, one frame and 800 samples; the refused calls add
    // nothing.
    EXPECT_EQ(encoder->frames_added(), 1u);
    EXPECT_EQ(encoder->samples_added(), 800u);
}

TEST(VideoEncoder, FinishesOnceInEveryContainerWithAndWithoutSound) {
    TemporaryFolder folder("video-encoder");
    ASSERT_TRUE(folder.made());
    for (VideoContainer container : {VideoContainer::mp4, VideoContainer::webm, VideoContainer::mkv}) {
        // A rate of 0 asks for a video without sound. add_samples is still called below and must
        // still return true, so a caller need not treat silent videos differently.
        for (std::uint32_t rate : {48'000u, 0u}) {
            SCOPED_TRACE(std::string(video_container_extension(container)) + " at " + std::to_string(rate));
            // Both rates of a container use the same path; the second opening empties the file, so
            // its size is not the first run's.
            OpenedFile file(folder.path() + "/whole" + std::string(video_container_extension(container)));
            std::string error;
            const VideoFormat format{.width = 64, .height = 48, .sample_rate_hz = rate};
            const auto encoder = VideoEncoder::open(file.descriptor(), container, format, error);
            ASSERT_NE(encoder, nullptr) << error;
            for (int frame = 0; frame < 90; ++frame) {
                ASSERT_TRUE(encoder->add_frame(std::vector<std::uint32_t>(64 * 48, 0x0001'0101u * frame)));
                ASSERT_TRUE(encoder->add_samples(std::vector<float>(800, frame % 2 == 0 ? 0.2f : -0.2f)));
            }
            EXPECT_TRUE(encoder->finish()) << encoder->failure();
            EXPECT_TRUE(encoder->failure().empty()) << encoder->failure();
            // Finishing is allowed once. After a success the encoder is ended just as after a
            // failure, and refuses a second finish and further frames.
            EXPECT_FALSE(encoder->finish());
            EXPECT_FALSE(encoder->add_frame(std::vector<std::uint32_t>(64 * 48)));
            EXPECT_GT(file.size(), 1000);
        }
    }
}

}  // namespace
}  // namespace quorvale
