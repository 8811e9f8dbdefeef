#include "host/desktop/standard_streams.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <functional>
#include <string>

#include "platform/standard_error.hpp"

namespace quorvale {
namespace {

// Runs `child` in a forked process, which ends with the status it returns; gives the raw
// wait status, so that a death by signal shows as one.
int status_of_child(const std::function<int()>& child) {
    const pid_t pid = fork();
    if (pid == 0) {
        // _exit skips the exit handlers and stdio buffers copied from the parent, and keeps the
        // child from running the remaining tests.
        _exit(child());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// Reads from the link under /proc where a descriptor points. A closed descriptor has no link, so
// readlink fails and the result is an empty string.
std::string target_of(int descriptor) {
    char target[256] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

TEST(StandardStreams, ClosedStandardStreamsAreOpenedOnTheNullDevice) {
    // Any combination of closed streams: a later descriptor must never take 0, 1 or 2.
    for (const int closed_mask : {1, 2, 4, 6, 7}) {
        const int status = status_of_child([closed_mask] {
            for (int descriptor = 0; descriptor < 3; ++descriptor) {
                // Bit n stands for descriptor n: mask 6 closes standard output and standard error
                // and leaves standard input open.
                if ((closed_mask & (1 << descriptor)) != 0) {
                    close(descriptor);
                }
            }
            prepare_standard_streams();
            for (int descriptor = 0; descriptor < 3; ++descriptor) {
                if ((closed_mask & (1 << descriptor)) != 0 && target_of(descriptor) != "/dev/null") {
                    return 10 + descriptor;
                }
            }
            // open takes the lowest free number, so a result above 2 proves that none of the three
            // was left free.
            const int next = open("/dev/null", O_RDONLY);
            return next > STDERR_FILENO ? 0 : 20;
        });
        ASSERT_TRUE(WIFEXITED(status)) << "closed " << closed_mask;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "closed " << closed_mask;
    }
}

TEST(StandardStreams, OpenStandardStreamsAreLeftAsTheyAre) {
    const int status = status_of_child([] {
        int pipe_ends[2];
        if (pipe(pipe_ends) != 0 || dup2(pipe_ends[1], STDOUT_FILENO) < 0) {
            return 30;
        }
        const std::string before = target_of(STDOUT_FILENO);
        prepare_standard_streams();
        // The prefix check keeps two failed lookups, which would both be empty, from counting as
        // equal.
        return target_of(STDOUT_FILENO) == before && before.rfind("pipe:", 0) == 0 ? 0 : 31;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(StandardError, ALineToAPipeWhoseReaderHasGoneIsDroppedAndTheProgramGoesOn) {
    const int status = status_of_child([] {
        int pipe_ends[2];
        if (pipe(pipe_ends) != 0) {
            return 40;
        }
        // The pipe was made in this child, so this closes its last reader. A write then raises
        // SIGPIPE, whose default action would kill the child.
        close(pipe_ends[0]);
        dup2(pipe_ends[1], STDERR_FILENO);
        prepare_standard_streams();
        errno = 0;
        write_standard_error_line("quorvale: nobody reads this");
        write_standard_error_line("quorvale: nor this");
        // The caller's errno is its own.
        return errno == 0 ? 0 : 41;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(StandardError, ALineToAClosedOrFullStandardErrorIsDroppedWithoutWaitingLong) {
    const int status = status_of_child([] {
        // A non-blocking pipe that nobody empties: the line waits a moment for room, then goes.
        int pipe_ends[2];
        if (pipe2(pipe_ends, O_NONBLOCK) != 0) {
            return 50;
        }
        close(STDERR_FILENO);
        write_standard_error_line("quorvale: standard error is closed");
        if (dup2(pipe_ends[1], STDERR_FILENO) != STDERR_FILENO) {
            return 51;
        }
        const std::string filler(4096, 'x');
        while (write(STDERR_FILENO, filler.data(), filler.size()) > 0) {
        }
        write_standard_error_line("quorvale: the pipe is full");
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(StandardError, ALineToAFullBlockingPipeIsDroppedInsteadOfBlockingTheProgram) {
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const int status = status_of_child([&pipe_ends] {
        // A pipe as a shell makes it (blocking), filled by an earlier writer, with a reader
        // that keeps it open and reads nothing. A write that blocked would never return;
        // the alarm turns that into a death by signal.
        alarm(10);
        dup2(pipe_ends[1], STDERR_FILENO);
        const int flags = fcntl(pipe_ends[1], F_GETFL);
        // The flag belongs to the open pipe, not to one descriptor, so standard error shares it.
        // It lets the filling loop end at a full pipe and must be taken off before the lines are
        // written.
        fcntl(pipe_ends[1], F_SETFL, flags | O_NONBLOCK);
        const std::string filler(4096, 'x');
        while (write(pipe_ends[1], filler.data(), filler.size()) > 0) {
        }
        fcntl(pipe_ends[1], F_SETFL, flags);
        // The waits for room add up: all twenty lines must be dropped before the alarm, so in
        // about half a second each.
        for (int line = 0; line < 20; ++line) {
            write_standard_error_line("quorvale: nobody reads this");
        }
        // The description shared with whoever else holds standard error is left blocking.
        return (fcntl(STDERR_FILENO, F_GETFL) & O_NONBLOCK) == 0 ? 0 : 60;
    });
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Fills `descriptor` (blocking, as a shell leaves it) until it takes no more, and leaves it
// blocking again.
void fill_until_full(int descriptor) {
    const int flags = fcntl(descriptor, F_GETFL);
    fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
    const std::string filler(512, 'x');
    while (write(descriptor, filler.data(), filler.size()) > 0) {
    }
    fcntl(descriptor, F_SETFL, flags);
}

// poll() calls a terminal or a socket writable when it has any room at all; a blocking write
// of more than that room would wait for a reader that has stopped reading. Each kind is
// filled, then given a little room, as a reader that read once and stopped leaves it.
TEST(StandardError, ATerminalOrASocketThatHasStoppedReadingNeverHoldsTheProgram) {
    struct Case {
        const char* what;
        std::function<bool(int& writer, int& reader)> open;
    };
    const Case cases[] = {
        {"a terminal",
         [](int& writer, int& reader) {
             reader = posix_openpt(O_RDWR | O_NOCTTY);
             if (reader < 0 || grantpt(reader) != 0 || unlockpt(reader) != 0) {
                 return false;
             }
             writer = open(ptsname(reader), O_RDWR | O_NOCTTY);
             return writer >= 0;
         }},
        {"a socket",
         [](int& writer, int& reader) {
             int ends[2];
             if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
                 return false;
             }
             writer = ends[0];
             reader = ends[1];
             return true;
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        int writer = -1;
        int reader = -1;
        ASSERT_TRUE(test.open(writer, reader));
        fill_until_full(writer);
        char taken[300];
        ASSERT_EQ(read(reader, taken, sizeof taken), static_cast<ssize_t>(sizeof taken));
        const int status = status_of_child([writer] {
            // A write that blocked would never return; the alarm turns that into a death by
            // signal.
            alarm(10);
            dup2(writer, STDERR_FILENO);
            for (int line = 0; line < 200; ++line) {
                write_standard_error_line("quorvale: saved the picture /home/someone/Pictures/quorvale-" +
                                          std::to_string(line) + ".png, which nobody reads");
            }
            // The description shared with the shell is left blocking.
            return (fcntl(STDERR_FILENO, F_GETFL) & O_NONBLOCK) == 0 ? 0 : 60;
        });
        close(writer);
        close(reader);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

TEST(StandardError, ALineLongerThanAPipeTakesAtOnceIsCutAndMarked) {
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const int status = status_of_child([&pipe_ends] {
        close(pipe_ends[0]);
        dup2(pipe_ends[1], STDERR_FILENO);
        write_standard_error_line("quorvale: " + std::string(3 * PIPE_BUF, 'y'));
        return 0;
    });
    // The parent's copy of the write end must go before the loop, or read would wait for more
    // instead of returning 0.
    close(pipe_ends[1]);
    std::string text;
    char piece[4096];
    for (ssize_t length = 0; (length = read(pipe_ends[0], piece, sizeof piece)) > 0;) {
        text.append(piece, static_cast<std::size_t>(length));
    }
    close(pipe_ends[0]);
    ASSERT_TRUE(WIFEXITED(status));
    // With PIPE_BUF at 4096, the 12,298 bytes before the line end shrink to 4,092, followed by the
    // four bytes of mark and line end.
    ASSERT_EQ(text.size(), static_cast<std::size_t>(PIPE_BUF));
    EXPECT_EQ(text.substr(text.size() - 4), "...\n");
}

TEST(StandardError, ALineArrivesWholeWithItsLineEnd) {
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const int status = status_of_child([&pipe_ends] {
        close(pipe_ends[0]);
        dup2(pipe_ends[1], STDERR_FILENO);
        write_standard_error_line("Error 6 at pgm-ctr: 3409");
        return 0;
    });
    close(pipe_ends[1]);
    char text[64] = {};
    const ssize_t length = read(pipe_ends[0], text, sizeof text - 1);
    close(pipe_ends[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0), "Error 6 at pgm-ctr: 3409\n");
}

}  // namespace
}  // namespace quorvale
