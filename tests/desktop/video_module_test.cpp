// The video module as the desktop program loads it: the module of this build opens an encoder
// that writes a video; a stale module, a file that is no module and a missing one are
// refused, each with a line saying which.

#include "host/desktop/video_module.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../support/files.hpp"

namespace quorvale {
namespace {

TEST(VideoModule, TheBuildsModuleOpensAnEncoderThatWritesAVideo) {
    std::string error;
    const VideoEncoderOpener open = load_video_module_from(QUORVALE_TEST_VIDEO_MODULE, error);
    ASSERT_NE(open, nullptr) << error;
    // It is FFmpeg's encoder in the module, not the one this test links.
    EXPECT_NE(open, &VideoEncoder::open);
    const test_support::TemporaryFolder folder("video-module");
    ASSERT_TRUE(folder.made());
    const int descriptor = ::open((folder.path() + "/run.mkv").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(descriptor, 0);
    auto encoder = open(descriptor, VideoContainer::mkv, {.width = 64, .height = 48}, error);
    ASSERT_NE(encoder, nullptr) << error;
    const std::vector<std::uint32_t> frame(64 * 48, 0x00ff'5555);
    const std::vector<float> samples(800, 0.25F);
    EXPECT_TRUE(encoder->add_frame(frame));
    EXPECT_TRUE(encoder->add_samples(samples));
    EXPECT_TRUE(encoder->finish()) << encoder->failure();
    encoder.reset();
    struct stat status;
    ASSERT_EQ(fstat(descriptor, &status), 0);
    EXPECT_GT(status.st_size, 0);
    close(descriptor);
}

TEST(VideoModule, RefusesWhatIsNotThisProgramsModuleSayingWhy) {
    struct Case {
        std::string path;
        std::vector<std::string> said;
    };
    const std::string not_a_module = std::string(QUORVALE_TEST_SOURCE_DIR) + "/desktop/video_module_test.cpp";
    const Case cases[] = {
        {QUORVALE_TEST_STALE_INTERFACE_MODULE,
         {"is stale", "interface " + std::to_string(video_module_interface_version + 1000),
          "needs " + std::to_string(video_module_interface_version) + ")"}},
        {QUORVALE_TEST_STALE_VERSION_MODULE, {"is stale", "built for version 0.0.1", "this program is"}},
        {QUORVALE_TEST_NO_ENTRY_MODULE, {"is not quorvale's video module"}},
        {not_a_module, {"cannot load its module:", "video_module_test.cpp"}},
        {"/nonexistent/quorvale-video.so", {"cannot load its module:", "/nonexistent/quorvale-video.so"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_EQ(load_video_module_from(c.path, error), nullptr);
        for (const std::string& part : c.said) {
            EXPECT_NE(error.find(part), std::string::npos) << error;
        }
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST(VideoModule, IsLookedForOnlyUnderTheProgramsFolder) {
    const std::vector<std::string> candidates = video_module_candidates("/opt/q/bin");
    ASSERT_EQ(candidates.size(), 2U);
    for (const std::string& candidate : candidates) {
        EXPECT_EQ(candidate.rfind("/opt/q/bin/", 0), 0U) << candidate;
        EXPECT_TRUE(candidate.ends_with("/quorvale-video.so")) << candidate;
    }
}

}  // namespace
}  // namespace quorvale
