/*
 * Drives WavWriter against real files, pipes, devices and a size-limited child process, then reads
 * back the bytes that arrived. A writer goes through create, begin (which writes the header),
 * append and finish. For a regular file, commit is what puts the recording under its name, and it
 * may come before or after the samples are appended. The tests list the temporary folder to find
 * leftovers, and expect_valid_wav ties the header's sizes to the file's length.
 */
#include "host/desktop/wav_writer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "../support/files.hpp"

namespace quorvale {
namespace {

using test_support::file_bytes;
using test_support::float_at;
using test_support::u32_at;

void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The sizes a reader takes from the header agree with what the file holds.
void expect_valid_wav(const std::vector<unsigned char>& bytes, std::uint32_t samples) {
    // Bytes up to 57 are read below, so a shorter file must stop here. The assertion ends only
    // this helper, not the test that called it.
    ASSERT_GE(bytes.size(), 58u);
    EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
    // With 10 samples the file has 58 + 40 = 98 bytes, so this field must hold 90 and the data
    // size at byte 54 must hold 40.
    EXPECT_EQ(u32_at(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(std::memcmp(bytes.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(bytes[20], 3);                // IEEE float
    EXPECT_EQ(u32_at(bytes, 24), 48000u);   // rate
    EXPECT_EQ(u32_at(bytes, 46), samples);  // fact: samples
    EXPECT_EQ(std::memcmp(bytes.data() + 50, "data", 4), 0);
    EXPECT_EQ(u32_at(bytes, 54), 4 * samples);  // data bytes
    EXPECT_EQ(bytes.size(), 58u + 4 * samples);
}

class WavWriterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temporary_.made()) << "cannot make a folder under /tmp"; }
    // Must stay first: members are initialised in declaration order, and folder_ and then path_
    // are built from it.
    test_support::TemporaryFolder temporary_{"wav"};
    const std::string& folder_ = temporary_.path();
    std::string path_ = folder_ + "/song.wav";
};

TEST_F(WavWriterTest, TheFileIsAValidWavAtEveryFlushAndHoldsTheSamplesExactly) {
    std::string error;
    auto writer = WavWriter::create(path_, error);
    ASSERT_TRUE(writer) << error;
    ASSERT_TRUE(writer->begin(48000));
    ASSERT_TRUE(writer->commit(error)) << error;
    expect_valid_wav(file_bytes(path_), 0);
    std::vector<float> samples(40000);
    for (std::size_t index = 0; index < samples.size(); ++index) {
        samples[index] = static_cast<float>(index % 101) / 100.0f - 0.5f;
    }
    ASSERT_TRUE(writer->append(samples));
    // 40,000 samples are more than one buffer: what reached the file is a valid WAV of
    // whole samples already, as a killed process would leave it.
    const auto partial = file_bytes(path_);
    ASSERT_GT(partial.size(), 58u);
    // The division rounds down, so part of a sample shows up: 80 bytes would give 5 samples, and
    // the check on the total size would then expect 78.
    expect_valid_wav(partial, static_cast<std::uint32_t>((partial.size() - 58) / 4));
    ASSERT_TRUE(writer->finish());
    const auto bytes = file_bytes(path_);
    expect_valid_wav(bytes, 40000);
    for (std::size_t index = 0; index < samples.size(); ++index) {
        ASSERT_EQ(float_at(bytes, 58 + 4 * index), samples[index]) << "sample " << index;
    }
    EXPECT_EQ(writer->samples_written(), 40000u);
}

TEST_F(WavWriterTest, AStreamThatCannotSeekGetsASizeLeftOpen) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::string error;
    // The writer opens the pipe by its path and so holds a write end of its own; the test's copy
    // can be closed before anything is written.
    auto writer = WavWriter::create("/dev/fd/" + std::to_string(ends[1]), error);
    close(ends[1]);
    ASSERT_TRUE(writer) << error;
    ASSERT_TRUE(writer->begin(48000));
    const std::vector<float> samples(10, 0.25f);
    ASSERT_TRUE(writer->append(samples));
    // All the writing comes before the first read on this same thread, which works because 98
    // bytes fit in the pipe's buffer.
    ASSERT_TRUE(writer->finish());
    std::vector<unsigned char> bytes(200);
    const ssize_t got = read(ends[0], bytes.data(), bytes.size());
    close(ends[0]);
    ASSERT_EQ(got, 58 + 40);
    // A header that has gone down a pipe cannot be rewritten, so both size fields hold the largest
    // 32-bit value instead of 90 and 40.
    EXPECT_EQ(u32_at(bytes, 4), 0xFFFFFFFFu);
    EXPECT_EQ(u32_at(bytes, 54), 0xFFFFFFFFu);
}

// The same bytes on every processor, big-endian ones included: a file written from fixed
// samples against one written on x86-64 (and checked there with Python's struct module).
TEST_F(WavWriterTest, FixedSamplesGiveTheBytesOfTheFileWrittenOnX86) {
    constexpr std::uint32_t sample_bits[] = {0x00000000, 0x80000000, 0x3F800000, 0xBF800000, 0x3F000000, 0x3E11A2B4,
                                             0x00000001, 0x7F7FFFFF, 0xFF7FFFFF, 0x3A83126F, 0x12345678, 0xC0490FDB};
    std::vector<float> samples;
    for (const std::uint32_t bits : sample_bits) {
        samples.push_back(__builtin_bit_cast(float, bits));
    }
    std::string error;
    auto writer = WavWriter::create(path_, error);
    ASSERT_TRUE(writer) << error;
    ASSERT_TRUE(writer->begin(44100));
    ASSERT_TRUE(writer->append(samples));
    ASSERT_TRUE(writer->commit(error)) << error;
    ASSERT_TRUE(writer->finish());
    const auto expected = file_bytes(QUORVALE_FIXTURE_DIR "/samples-44100hz.wav");
    // Twelve samples make 58 + 4 * 12 = 106 bytes.
    ASSERT_EQ(expected.size(), 106u) << "the fixture is missing";
    EXPECT_EQ(file_bytes(path_), expected);
}

TEST_F(WavWriterTest, AnExistingFileIsUntouchedUntilTheRecordingBeginsAndThenReplacedWhole) {
    write_file(path_, "take one, which is much longer than a WAV header of fifty-eight bytes");
    ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
    std::string error;
    {
        // Refused after its header was written (no window, say): nothing changes.
        auto refused = WavWriter::create(path_, error);
        ASSERT_TRUE(refused) << error;
        ASSERT_TRUE(refused->begin(48000));
        ASSERT_TRUE(refused->append(std::vector<float>(100, 0.5f)));
        // finish() succeeds without commit(), yet must not put the recording in place. The writer
        // is destroyed at the closing brace, after which the folder may hold no second file.
        EXPECT_TRUE(refused->finish());
    }
    EXPECT_EQ(names_in(folder_), std::vector<std::string>{"song.wav"});
    const auto kept = file_bytes(path_);
    EXPECT_EQ(std::string(kept.begin(), kept.end()),
              "take one, which is much longer than a WAV header of fifty-eight bytes");

    auto writer = WavWriter::create(path_, error);
    ASSERT_TRUE(writer) << error;
    ASSERT_TRUE(writer->begin(48000));
    ASSERT_TRUE(writer->append(std::vector<float>(10, 0.25f)));
    // The sizes tell the two apart: the old text has 69 bytes, the new recording 58 + 40 = 98.
    EXPECT_EQ(file_bytes(path_).size(), kept.size());  // still the old file
    ASSERT_TRUE(writer->commit(error)) << error;
    ASSERT_TRUE(writer->finish());
    expect_valid_wav(file_bytes(path_), 10);
    EXPECT_EQ(names_in(folder_), std::vector<std::string>{"song.wav"});
    struct stat status {};
    ASSERT_EQ(stat(path_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(WavWriterTest, ANewNameThatNeverRecordsLeavesNoFile) {
    std::string error;
    {
        auto writer = WavWriter::create(folder_ + "/--help", error);
        ASSERT_TRUE(writer) << error;
        ASSERT_TRUE(writer->begin(48000));
    }
    EXPECT_TRUE(names_in(folder_).empty());
}

TEST_F(WavWriterTest, AWriteCutShortByASizeLimitLeavesAValidWavOfWholeSamples) {
    // In a child, whose limits are its own: a file may grow to 100,003 bytes, a limit on no
    // sample boundary, and the kernel's SIGXFSZ is ignored as the program ignores it.
    const pid_t child = fork();
    // The child reports through its exit code, since a failed assertion would be recorded only in
    // its own copy of the test state: 10 means the start failed, 11 that no append failed or the
    // reason was wrong.
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100'003, 100'003};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string error;
        auto writer = WavWriter::create(path_, error);
        if (!writer || !writer->begin(48000) || !writer->commit(error)) {
            // Ends the child without running destructors or exit handlers, and without flushing
            // output buffers copied from the parent.
            _exit(10);
        }
        const std::vector<float> second(48000, 0.125f);
        bool failed = false;
        // One append offers 192,000 bytes, already past the limit; two more are allowed in case
        // buffered samples delay the failure.
        for (int seconds = 0; seconds < 3 && !failed; ++seconds) {
            failed = !writer->append(second);
        }
        const bool said_why = writer->failure().find("File too large") != std::string::npos;
        writer->finish();
        _exit(failed && said_why ? 0 : 11);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const auto bytes = file_bytes(path_);
    // 99,945 / 4 rounds down to 24,986 samples, so the file must end at 58 + 99,944 = 100,002
    // bytes, one below the limit.
    expect_valid_wav(bytes, static_cast<std::uint32_t>((100'003 - 58) / 4));
}

TEST_F(WavWriterTest, ADeviceThatTakesNothingFailsAtTheHeader) {
    std::string error;
    auto writer = WavWriter::create("/dev/full", error);
    // Opening /dev/full succeeds and only writes to it fail, so the shortage first shows in
    // begin().
    ASSERT_TRUE(writer) << error;
    EXPECT_FALSE(writer->begin(48000));
    EXPECT_NE(writer->failure().find("No space left on device"), std::string::npos) << writer->failure();
}

TEST_F(WavWriterTest, AFifoIsWrittenOnceItHasAReaderAndTheWaitCanBeGivenUp) {
    const std::string fifo = folder_ + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string error = "unchanged";
    int looks = 0;
    // The callback returns true to go on waiting: it does so on looks 1 and 2 and gives up on look
    // 3. The empty error then tells giving up from a failure.
    EXPECT_FALSE(WavWriter::create(fifo, error, [&looks] { return ++looks < 3; }));
    EXPECT_EQ(looks, 3);
    EXPECT_TRUE(error.empty()) << error;

    // O_NONBLOCK lets a read-only open of a FIFO return at once with no writer present; a blocking
    // open would wait here forever.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // With a reader present, create() succeeds even though this callback would give up at its
    // first look.
    auto writer = WavWriter::create(fifo, error, [] { return false; });
    ASSERT_TRUE(writer) << error;
    ASSERT_TRUE(writer->begin(48000));
    ASSERT_TRUE(writer->commit(error));
    ASSERT_TRUE(writer->finish());
    std::vector<unsigned char> bytes(100);
    EXPECT_EQ(read(reader, bytes.data(), bytes.size()), 58);
    close(reader);
    EXPECT_EQ(names_in(folder_), std::vector<std::string>{"pipe"});
}

TEST_F(WavWriterTest, AFileThatCannotBeMadeSaysWhy) {
    std::string error;
    EXPECT_FALSE(WavWriter::create(folder_ + "/missing/song.wav", error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_FALSE(WavWriter::create(folder_, error));  // a folder
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace quorvale
