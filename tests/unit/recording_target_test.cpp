/*
 * Drives RecordingTarget against real files in a temporary folder, checking what the folder holds
 * at each stage of a recording. A recording opens a path, writes to the descriptor, commits,
 * writes again, patches its header and closes; record() packs the steps after the open for tests
 * that care only about the outcome. Cases that need an abrupt end or another user's permissions
 * run in a forked child, which reports back through its exit status or signal, while the parent
 * inspects the files left behind.
 */
#include "host/desktop/recording_target.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../support/files.hpp"

namespace quorvale {
namespace {

using test_support::file_bytes;

// Serves as both user id and group id in as_nobody().
constexpr uid_t nobody = 65534;

// Replaces whatever the file held. The temporary stream closes at the end of the statement, so the
// text is in the file before the caller's next step.
void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string text_of(const std::string& path) {
    const auto bytes = file_bytes(path);
    return {bytes.begin(), bytes.end()};
}

// Sorted because directory iteration has no fixed order. Names starting with a dot are listed too,
// so a hidden leftover would also show up.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A short write counts as failure.
bool write_text(int descriptor, const std::string& text) {
    return write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// A recording as a writer makes it: a header written before the commit, brought up to date
// after it, and a body on either side.
bool record(RecordingTarget& target, std::string& error) {
    // The first write is 15 bytes, 8 of header and 7 of body. pwrite then replaces bytes 0 to 7
    // without moving the file offset, which gives "HEAD=15+before,after", 20 bytes.
    if (!write_text(target.descriptor(), "HEAD....before,") || !target.commit(error) ||
        !write_text(target.descriptor(), "after") || pwrite(target.descriptor(), "HEAD=15+", 8, 0) != 8) {
        return false;
    }
    return target.close() == 0;
}

// The result of `work` run in a child process as the user nobody: 0 for success.
int as_nobody(const std::function<int()>& work) {
    // Assertions made in the child would not reach the parent's test results, so `work` must give
    // its verdict as a small number other than 99.
    const pid_t child = fork();
    if (child == 0) {
        // Groups go first: once the user id is no longer root's, the process may not change them.
        if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
            setresuid(nobody, nobody, nobody) != 0) {
            _exit(99);
        }
        // _exit skips the destructors and the stdio buffers inherited from the parent, which
        // remain the parent's to run and flush.
        _exit(work());
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal gives 100 plus its number, such as 109 for SIGKILL, which stays
    // apart from 99 and from the results of `work`.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

class RecordingTargetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temporary_.made()) << "cannot make a folder under /tmp";
        // Other users need search permission here, or the cases run as nobody would fail on this
        // folder instead of on the one under test.
        ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);
    }
    test_support::TemporaryFolder temporary_{"target"};
    // Bound from temporary_, which must therefore be declared first.
    const std::string& folder_ = temporary_.path();
};

TEST_F(RecordingTargetTest, WhatIsWrittenBeforeAndAfterTheCommitReachesANewNameAndAReplacedFile) {
    // The order matters: the second pass still finds new.wav from the first, hence two names
    // before its commit.
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "an existing file" : "a new name");
        const std::string path = folder_ + (existing ? "/old.wav" : "/new.wav");
        if (existing) {
            // At 41 bytes this outlasts the 20 of the new recording, so any old tail left in place
            // would show in the final text.
            write_file(path, "an older and much longer take, which goes");
            ASSERT_EQ(chmod(path.c_str(), 0640), 0);
        }
        std::string error;
        auto target = RecordingTarget::open(path, error);
        ASSERT_TRUE(target) << error;
        EXPECT_TRUE(target->seekable());
        ASSERT_TRUE(write_text(target->descriptor(), "HEAD....before,"));
        // Nothing reaches the folder before the commit, not even a staged name.
        EXPECT_EQ(names_in(folder_).size(), existing ? 2u : 0u);
        ASSERT_TRUE(target->commit(error)) << error;
        ASSERT_TRUE(write_text(target->descriptor(), "after"));
        ASSERT_EQ(pwrite(target->descriptor(), "HEAD=15+", 8, 0), 8);
        EXPECT_EQ(target->close(), 0);
        EXPECT_EQ(text_of(path), "HEAD=15+before,after");
        struct stat status {};
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        if (existing) {
            EXPECT_EQ(status.st_mode & 07777, 0640u);
        }
    }
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"new.wav", "old.wav"}));
}

// Each target is destroyed at the end of its pass with neither commit() nor close() called, so the
// checks after the loop see what destruction alone leaves.
TEST_F(RecordingTargetTest, ATargetNeverCommittedLeavesEverythingAsItWas) {
    write_file(folder_ + "/old.wav", "take one");
    for (const char* name : {"/old.wav", "/new.wav", "/--help"}) {
        std::string error;
        auto target = RecordingTarget::open(folder_ + name, error);
        ASSERT_TRUE(target) << error;
        ASSERT_TRUE(write_text(target->descriptor(), "a recording that never began"));
    }
    EXPECT_EQ(names_in(folder_), std::vector<std::string>{"old.wav"});
    EXPECT_EQ(text_of(folder_ + "/old.wav"), "take one");
}

// However the program ends: a process killed before the commit leaves no staged file.
TEST_F(RecordingTargetTest, AProcessKilledBeforeTheCommitLeavesNothingBehind) {
    write_file(folder_ + "/old.wav", "take one");
    const pid_t child = fork();
    if (child == 0) {
        std::string error;
        auto replacing = RecordingTarget::open(folder_ + "/old.wav", error);
        auto making = RecordingTarget::open(folder_ + "/new.wav", error);
        if (replacing && making) {
            write_text(replacing->descriptor(), "header");
            write_text(making->descriptor(), "header");
            // SIGKILL cannot be caught, so no destructor or handler gets to tidy up. Reaching the
            // _exit below means that a target did not open.
            raise(SIGKILL);
        }
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child could not open its targets";
    EXPECT_EQ(names_in(folder_), std::vector<std::string>{"old.wav"});
    EXPECT_EQ(text_of(folder_ + "/old.wav"), "take one");
}

TEST_F(RecordingTargetTest, ADanglingLinkGetsItsTargetMadeAndStaysALink) {
    ASSERT_EQ(mkdir((folder_ + "/takes").c_str(), 0755), 0);
    // A chain of two, the second relative to the folder it is in.
    ASSERT_EQ(symlink("takes/link", (folder_ + "/song.wav").c_str()), 0);
    // Read from takes/, where this link lies, it leads to made.wav in the test's folder; read from
    // the test's folder it would lead outside it.
    ASSERT_EQ(symlink("../made.wav", (folder_ + "/takes/link").c_str()), 0);
    std::string error;
    auto target = RecordingTarget::open(folder_ + "/song.wav", error);
    ASSERT_TRUE(target) << error;
    ASSERT_TRUE(record(*target, error)) << error;
    EXPECT_EQ(text_of(folder_ + "/made.wav"), "HEAD=15+before,after");
    struct stat status {};
    // lstat looks at the link itself, where stat would follow it to made.wav.
    ASSERT_EQ(lstat((folder_ + "/song.wav").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));

    // A loop is refused, and says why.
    ASSERT_EQ(symlink("loop", (folder_ + "/loop").c_str()), 0);
    EXPECT_FALSE(RecordingTarget::open(folder_ + "/loop", error));
    EXPECT_NE(error.find("Too many levels of symbolic links"), std::string::npos) << error;
}

TEST_F(RecordingTargetTest, AnyLegalNameWorksTheLongestIncluded) {
    // 255 bytes is the usual limit for one name on Linux, so a staged name formed by lengthening
    // this one could not be created.
    const std::string longest(255, 'n');
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "replacing" : "making");
        if (existing) {
            write_file(folder_ + "/" + longest, "take one");
        }
        std::string error;
        auto target = RecordingTarget::open(folder_ + "/" + longest, error);
        ASSERT_TRUE(target) << error;
        ASSERT_TRUE(record(*target, error)) << error;
        EXPECT_EQ(text_of(folder_ + "/" + longest), "HEAD=15+before,after");
        EXPECT_EQ(names_in(folder_), std::vector<std::string>{longest});
    }
    std::string error;
    EXPECT_FALSE(RecordingTarget::open(folder_ + "/" + longest + "n", error));
    EXPECT_NE(error.find("File name too long"), std::string::npos) << error;
}

// Where the user may write a file but not replace it, it is written in place; what cannot be
// written is refused at open(), before anything else starts. As another user: root passes
// every permission check.
TEST_F(RecordingTargetTest, AFileThatMayBeWrittenButNotReplacedIsWrittenInPlace) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "becoming another user needs root";
    }
    struct Case {
        const char* what;
        mode_t folder_mode;
        // 0 means that no file is made beforehand.
        mode_t file_mode;
        const char* refusal;  // empty: recorded in place
    };
    // Renaming over a file needs rights on its folder, while writing into it needs rights on the
    // file. In the sticky folder nobody may add names but not replace root's file, so with mode
    // 0644 neither way is open and open() itself must refuse.
    const Case cases[] = {
        {"a folder the user cannot write", 0755, 0666, ""},
        {"another user's file in a sticky folder", 01777, 0666, ""},
        {"another user's file the user cannot write, in a sticky folder", 01777, 0644, "Permission denied"},
        {"a new name in a folder the user cannot write", 0755, 0, "Permission denied"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // The loop variable is a reference into `cases`, so the subtraction gives the index:
        // folder0, folder1 and so on.
        const std::string folder = folder_ + "/folder" + std::to_string(&test - cases);
        const std::string path = folder + "/song.wav";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        // mkdir's mode is cut by the umask, so the exact mode, write bits for others included, is
        // set by chmod.
        ASSERT_EQ(chmod(folder.c_str(), test.folder_mode), 0);
        if (test.file_mode != 0) {
            write_file(path, "an older and much longer take, which goes");
            ASSERT_EQ(chmod(path.c_str(), test.file_mode), 0);
        }
        const std::string refusal = test.refusal;
        const int result = as_nobody([&path, &refusal] {
            std::string error;
            auto target = RecordingTarget::open(path, error);
            if (!refusal.empty()) {
                return !target && error == refusal ? 0 : 1;
            }
            return target && record(*target, error) ? 0 : 2;
        });
        ASSERT_NE(result, 99) << "cannot become the user nobody";
        EXPECT_EQ(result, 0);
        if (refusal.empty()) {
            EXPECT_EQ(text_of(path), "HEAD=15+before,after");
            EXPECT_EQ(names_in(folder), std::vector<std::string>{"song.wav"});
            // A file put in the old one's place would belong to nobody, so the owner tells the two
            // apart.
            struct stat status {};
            ASSERT_EQ(stat(path.c_str(), &status), 0);
            EXPECT_EQ(status.st_uid, 0u);  // the same file, still root's
        }
    }
}

TEST_F(RecordingTargetTest, ADeviceIsWrittenAsItIsAndAFolderIsRefused) {
    std::string error;
    // A device has nothing to stage: it counts as committed from open() on, and commit() still
    // succeeds.
    auto device = RecordingTarget::open("/dev/null", error);
    ASSERT_TRUE(device) << error;
    EXPECT_TRUE(device->committed());
    EXPECT_FALSE(device->seekable());
    EXPECT_TRUE(device->commit(error));
    EXPECT_FALSE(RecordingTarget::open(folder_, error));
    EXPECT_EQ(error, "Is a directory");
    EXPECT_FALSE(RecordingTarget::open(folder_ + "/missing/song.wav", error));
    EXPECT_EQ(error, "No such file or directory");
}

}  // namespace
}  // namespace quorvale
