#include "host/desktop/speaker_recording.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/files.hpp"
#include "platform/standard_error.hpp"

namespace quorvale {
namespace {

using test_support::file_bytes;
using test_support::u32_at;

std::vector<std::string> file_lines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

class SpeakerRecordingTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.made()) << "cannot make a folder under /tmp"; }
    void TearDown() override {
        if (messages_ >= 0) {
            captured_messages();
        }
    }
    // Standard-error lines go to messages_path_ until captured_messages().
    void capture_messages() {
        messages_ = open(messages_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(messages_, 0);
        set_standard_error_descriptor(messages_);
    }
    // Standard error back where it was; the lines written to it meanwhile.
    std::vector<std::string> captured_messages() {
        set_standard_error_descriptor(STDERR_FILENO);
        close(messages_);
        messages_ = -1;
        return file_lines(messages_path_);
    }
    // A FIFO in the folder, with a reader that never blocks.
    void make_fifo(const std::string& path, int& reader) {
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
    }
    test_support::TemporaryFolder folder_{"recording"};
    std::string wav_path_ = folder_.path() + "/song.wav";
    std::string messages_path_ = folder_.path() + "/messages.txt";
    int messages_ = -1;
};

TEST_F(SpeakerRecordingTest, AFailedWriteEndsTheCopyAtWholeSamplesAndSaysSoOnce) {
    struct Case {
        const char* what;
        rlimit size_limit;  // bytes a file may grow to
        std::size_t samples;
        std::size_t samples_kept;
        const char* message;
    };
    const Case cases[] = {
        // 3 s of samples, appended as an audio callback would, against a limit on no
        // sample boundary: the copy stops at the write that fails, and later ones are quiet.
        {"a write on the way",
         {100'003, 100'003},
         3 * 48'000,
         (100'003 - 58) / 4,
         "quorvale: the audio recording stopped (cannot write the WAV samples: File too large)"},
        // Few enough samples to stay buffered: only the last write, at the end, fails.
        {"the last write",
         {58 + 4 * 100 + 2, 58 + 4 * 100 + 2},
         200,
         100,
         "quorvale: the audio recording is incomplete (cannot write the WAV samples: File too large)"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        std::filesystem::remove(wav_path_);
        // In a child, whose limits are its own; the kernel's SIGXFSZ is ignored as the
        // program ignores it. Its standard-error lines go to a file.
        const pid_t child = fork();
        if (child == 0) {
            const int messages = open(messages_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            set_standard_error_descriptor(messages);
            signal(SIGXFSZ, SIG_IGN);
            setrlimit(RLIMIT_FSIZE, &test.size_limit);
            std::string error;
            // Appended far faster than it is played: a buffer that holds all of it keeps the
            // writer from falling behind.
            SpeakerRecording recording(WavWriter::create(wav_path_, error), std::chrono::seconds(4));
            recording.begin(48'000);
            if (!recording.recording() || !recording.commit(error)) {
                _exit(10);
            }
            const std::vector<float> piece(1'024, 0.125f);
            for (std::size_t done = 0; done < test.samples; done += piece.size()) {
                recording.append(std::span(piece).first(std::min(piece.size(), test.samples - done)));
            }
            recording.finish();
            _exit(recording.recording() ? 11 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        ASSERT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(file_lines(messages_path_), std::vector<std::string>{test.message});
        // A valid WAV of the whole samples that reached the file.
        const std::vector<unsigned char> bytes = file_bytes(wav_path_);
        ASSERT_EQ(bytes.size(), 58 + 4 * test.samples_kept);
        EXPECT_EQ(u32_at(bytes, 4), bytes.size() - 8);
        EXPECT_EQ(u32_at(bytes, 46), test.samples_kept);
        EXPECT_EQ(u32_at(bytes, 54), 4 * test.samples_kept);
    }
}

TEST_F(SpeakerRecordingTest, ATargetThatTakesNoHeaderRecordsNothingAndSaysWhyOnlyWhenAsked) {
    std::string error;
    SpeakerRecording recording(WavWriter::create("/dev/full", error));
    ASSERT_NO_FATAL_FAILURE(capture_messages());
    recording.begin(48'000);
    EXPECT_FALSE(recording.recording());
    EXPECT_NE(recording.start_failure().find("No space left on device"), std::string::npos)
        << recording.start_failure();
    EXPECT_TRUE(recording.commit(error));
    const std::vector<float> piece(1'024, 0.125f);
    recording.append(piece);
    recording.finish();
    EXPECT_TRUE(captured_messages().empty());
}

TEST_F(SpeakerRecordingTest, AReaderThatDoesNotKeepUpEndsTheCopyAtWhatFoundRoomWithoutHoldingTheSound) {
    // A FIFO whose reader takes nothing until the end: the pipe fills, then the buffer
    // behind it, and the copy ends there, said once. Neither append nor finish waits for
    // the reader (finish gives it a short while only).
    const std::string fifo = folder_.path() + "/pipe.wav";
    int reader = -1;
    ASSERT_NO_FATAL_FAILURE(make_fifo(fifo, reader));
    ASSERT_NO_FATAL_FAILURE(capture_messages());
    std::string error;
    SpeakerRecording recording(WavWriter::create(fifo, error), std::chrono::milliseconds(500));
    recording.begin(48'000);
    ASSERT_TRUE(recording.recording()) << recording.start_failure();
    ASSERT_TRUE(recording.commit(error));
    // Each sample its own index, so the order read back shows every sample once.
    std::vector<float> piece(1'024);
    constexpr std::size_t total = 10 * 48'000;
    for (std::size_t done = 0; done < total; done += piece.size()) {
        for (std::size_t index = 0; index < piece.size(); ++index) {
            piece[index] = static_cast<float>(done + index);
        }
        recording.append(piece);
    }
    recording.finish();
    EXPECT_EQ(captured_messages(),
              std::vector<std::string>{
                  "quorvale: the audio recording stopped (it could not be written as fast as it was played)"});
    std::vector<unsigned char> bytes;
    unsigned char block[65'536];
    for (ssize_t got; (got = read(reader, block, sizeof block)) > 0;) {
        bytes.insert(bytes.end(), block, block + got);
    }
    close(reader);
    ASSERT_GE(bytes.size(), 58u);
    // A streaming header, then the samples from the first on, in order, fewer than appended.
    EXPECT_EQ(u32_at(bytes, 54), 0xFFFF'FFFFu);
    const std::size_t samples = (bytes.size() - 58) / 4;
    EXPECT_GT(samples, 0u);
    EXPECT_LT(samples, total);
    for (std::size_t index = 0; index < samples; ++index) {
        float value = 0;
        std::memcpy(&value, bytes.data() + 58 + 4 * index, 4);
        ASSERT_EQ(value, static_cast<float>(index)) << "sample " << index;
    }
}

// A video's part of a recording, as the writer thread drives it: what it was given, in order.
class FrameTakingSink final : public RecordingSink {
public:
    struct Frame {
        std::uint64_t number;
        std::uint16_t first_cell;
        std::uint64_t samples_before;
    };
    // What it was given, kept beyond the sink's end.
    struct Given {
        std::vector<float> samples;
        std::vector<Frame> frames;
    };
    // Each frame takes `frame_time` to write, as a slow encoder's would.
    explicit FrameTakingSink(Given& given, std::chrono::milliseconds frame_time = {})
        : given_(given), frame_time_(frame_time) {}
    const char* what() const override { return "video"; }
    const std::string& path() const override { return path_; }
    bool takes_frames() const override { return true; }
    bool begin(std::uint32_t) override { return true; }
    bool commit(std::string&) override { return true; }
    bool write_samples(std::span<const float> samples) override {
        given_.samples.insert(given_.samples.end(), samples.begin(), samples.end());
        return true;
    }
    bool write_frame(const ScreenMemory& screen, std::uint64_t frame) override {
        given_.frames.push_back({frame, screen.load_cell(1, 1), given_.samples.size()});
        std::this_thread::sleep_for(frame_time_);
        return true;
    }
    bool finish() override { return true; }
    const std::string& failure() const override { return path_; }

private:
    Given& given_;
    std::chrono::milliseconds frame_time_;
    std::string path_;
};

TEST(SpeakerRecordingFrames, EachFrameIsTheScreenAsItStoodWhenTheSoundClockReachedItsSample) {
    ScreenMemory screen;
    FrameTakingSink::Given seen;
    SpeakerRecording recording(std::nullopt, std::chrono::seconds(10));
    recording.add(std::make_unique<FrameTakingSink>(seen), &screen);
    recording.begin(48'000);
    ASSERT_TRUE(recording.recording());
    // Pieces of uneven sizes, as a device and the silent timer hand them over; between two
    // pieces the program changes the screen: its first cell holds the number of the piece.
    const std::size_t sizes[] = {1'024, 500, 300, 799, 1, 1'600, 2'048, 37, 800, 4'000};
    std::vector<std::uint64_t> piece_starts;
    std::vector<float> all;
    for (std::size_t piece = 0; piece < 40; ++piece) {
        screen.store_cell(1, 1, static_cast<std::uint8_t>(piece), 7);
        std::vector<float> samples(sizes[piece % std::size(sizes)]);
        for (float& sample : samples) {
            sample = static_cast<float>(all.size() % 1'000) / 1'000.0f;
            all.push_back(sample);
        }
        piece_starts.push_back(all.size() - samples.size());
        recording.append(samples);
        // Far faster than real time: the writer is let take the frames, as it does in real time.
        for (int look = 0; look < 10'000 && recording.frames_waiting() > 0; ++look) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    recording.finish();
    EXPECT_EQ(seen.samples, all);
    ASSERT_EQ(seen.frames.size(), (all.size() - 1) / 800 + 1);
    for (std::size_t index = 0; index < seen.frames.size(); ++index) {
        const FrameTakingSink::Frame& frame = seen.frames[index];
        SCOPED_TRACE(index);
        EXPECT_EQ(frame.number, index);
        // Written in time order: after exactly the samples before its own.
        EXPECT_EQ(frame.samples_before, index * 800);
        // Taken in the piece that holds its sample.
        const std::uint64_t sample = index * 800;
        const auto piece = static_cast<std::size_t>(std::upper_bound(piece_starts.begin(), piece_starts.end(), sample) -
                                                    piece_starts.begin() - 1);
        EXPECT_EQ(frame.first_cell & 0xFF, piece);
    }
}

// Two seconds appended at once (the silence that brings a recording up to the run's length at
// its end) hold four times the frames the buffers do: appended as room is made, every sample
// and frame reaches a slow writer.
TEST(SpeakerRecordingFrames, AStretchAppendedAtOnceWaitsForRoomAndLosesNothing) {
    ScreenMemory screen;
    FrameTakingSink::Given seen;
    SpeakerRecording recording(std::nullopt, std::chrono::seconds(10));
    recording.add(std::make_unique<FrameTakingSink>(seen, std::chrono::milliseconds(2)), &screen);
    recording.begin(48'000);
    std::vector<float> stretch(96'000);
    for (std::size_t index = 0; index < stretch.size(); ++index) {
        stretch[index] = static_cast<float>(index % 1'000) / 1'000.0f;
    }
    ASSERT_GE(stretch.size() / 800, 4 * SpeakerRecording::buffered_frames);
    recording.append_when_room(stretch, std::chrono::steady_clock::now() + std::chrono::seconds(60));
    recording.finish();
    EXPECT_EQ(seen.samples, stretch);
    ASSERT_EQ(seen.frames.size(), stretch.size() / 800 + 1);
    for (std::size_t index = 0; index < seen.frames.size(); ++index) {
        EXPECT_EQ(seen.frames[index].number, index);
    }
}

TEST(SpeakerRecordingFrames, ALiveRecordingHasAClockOfItsOwnFromItsFirstSample) {
    ScreenMemory screen;
    SpeakerRecording recording(std::nullopt, std::chrono::seconds(10));
    recording.allow_live();
    recording.begin(48'000);
    ASSERT_TRUE(recording.recording());
    EXPECT_FALSE(recording.takes_frames());
    // The thread that drives the player appends on at about real time, whatever the key
    // does meanwhile.
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> appended{0};
    std::thread sound([&] {
        const std::vector<float> piece(1'024, 0.25f);
        while (!stop.load()) {
            recording.append(piece);
            appended.fetch_add(piece.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const auto wait_for_appended = [&](std::uint64_t more) {
        const std::uint64_t from = appended.load();
        for (int look = 0; look < 30'000 && appended.load() < from + more; ++look) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    wait_for_appended(10'000);
    FrameTakingSink::Given seen;
    std::string error;
    ASSERT_TRUE(recording.start_live(std::make_unique<FrameTakingSink>(seen), &screen, error)) << error;
    EXPECT_TRUE(recording.takes_frames());
    FrameTakingSink::Given second;
    EXPECT_FALSE(recording.start_live(std::make_unique<FrameTakingSink>(second), &screen, error));
    wait_for_appended(20'000);
    const double seconds = recording.stop_live();
    EXPECT_FALSE(recording.live());
    EXPECT_FALSE(recording.takes_frames());
    wait_for_appended(5'000);
    stop.store(true);
    sound.join();
    recording.finish();
    // Whole pieces from the one after the start to the one before the end, and the frames
    // of its own clock from its first sample on.
    ASSERT_GE(seen.samples.size(), 20'000u);
    EXPECT_EQ(seen.samples.size() % 1'024, 0u);
    EXPECT_EQ(seconds, static_cast<double>(seen.samples.size()) / 48'000);
    ASSERT_FALSE(seen.frames.empty());
    EXPECT_EQ(seen.frames.front().samples_before, 0u);
    EXPECT_EQ(seen.frames.size(), (seen.samples.size() - 1) / 800 + 1);
    for (std::size_t index = 0; index < seen.frames.size(); ++index) {
        ASSERT_EQ(seen.frames[index].samples_before, index * 800) << index;
    }
}

TEST_F(SpeakerRecordingTest, AReaderPausedForASecondAndAHalfLosesNothing) {
    // The buffer holds two seconds: a FIFO's reader that stops reading for 1.5 s, then
    // reads on, gets every sample, and the sound was never held back.
    const std::string fifo = folder_.path() + "/pipe.wav";
    int reader = -1;
    ASSERT_NO_FATAL_FAILURE(make_fifo(fifo, reader));
    ASSERT_NO_FATAL_FAILURE(capture_messages());
    std::string error;
    SpeakerRecording recording(WavWriter::create(fifo, error));
    recording.begin(48'000);
    ASSERT_TRUE(recording.recording()) << recording.start_failure();
    ASSERT_TRUE(recording.commit(error));
    std::vector<unsigned char> bytes;
    std::atomic<bool> appending{true};
    std::thread reading([&] {
        const auto started = std::chrono::steady_clock::now();
        unsigned char block[65'536];
        for (;;) {
            const auto since = std::chrono::steady_clock::now() - started;
            const bool paused = since > std::chrono::milliseconds(500) && since < std::chrono::milliseconds(2'000);
            const ssize_t got = paused ? -1 : read(reader, block, sizeof block);
            if (got > 0) {
                bytes.insert(bytes.end(), block, block + got);
            } else if (got == 0 && !appending.load()) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // Three seconds at the pace a device asks for them, each sample its own index.
    std::vector<float> piece(1'024);
    constexpr std::size_t total = 3 * 48'000 / 1'024 * 1'024;
    const auto started = std::chrono::steady_clock::now();
    for (std::size_t done = 0; done < total; done += piece.size()) {
        for (std::size_t index = 0; index < piece.size(); ++index) {
            piece[index] = static_cast<float>(done + index);
        }
        recording.append(piece);
        std::this_thread::sleep_until(started + std::chrono::microseconds((done + piece.size()) * 1'000'000 / 48'000));
    }
    recording.finish();
    appending.store(false);
    reading.join();
    close(reader);
    const std::vector<std::string> lines = captured_messages();
    EXPECT_TRUE(lines.empty()) << lines.front();
    ASSERT_EQ(bytes.size(), 58 + 4 * total);
    for (std::size_t index = 0; index < total; ++index) {
        float value = 0;
        std::memcpy(&value, bytes.data() + 58 + 4 * index, 4);
        ASSERT_EQ(value, static_cast<float>(index)) << "sample " << index;
    }
}

}  // namespace
}  // namespace quorvale
