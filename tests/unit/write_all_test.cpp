/*
 * Checks write_all and pwrite_all on real descriptors: pipes, /dev/full, an invalid one and a
 * temporary file. Both return the number of bytes written; a short count from write_all marks a
 * failure, with the reason in errno. A RoomWait adds a callback, asked either when the descriptor
 * is full or before each write: 0 means go on, another value ends the writing and becomes errno.
 * Where a pipe must take more than it holds, a second thread writes while the test reads.
 */
#include "platform/write_all.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

#include "../support/small_pipe.hpp"

namespace quorvale {
namespace {

using test_support::SmallPipe;

// Far more than a pipe holds, so that writing it takes many writes.
std::string pattern_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index) {
        // Adding index / 251 keeps the pattern from repeating every 256 bytes: byte 0 is 0, but
        // byte 256 is (33,536 + 1) & 0xFF = 1. A lost or doubled 256-byte stretch therefore shows.
        bytes[index] = static_cast<char>((index * 131 + index / 251) & 0xFF);
    }
    return bytes;
}

int wait_for_room(int descriptor) {
    pollfd request{descriptor, POLLOUT, 0};
    // Waits without a time limit. A failed poll, or an answer without POLLOUT, becomes EPIPE,
    // which ends the writing that asked.
    return poll(&request, 1, -1) == 1 && (request.revents & POLLOUT) != 0 ? 0 : EPIPE;
}

std::atomic<int> signals_caught{0};
extern "C" void count_signal(int) {
    signals_caught.fetch_add(1, std::memory_order_relaxed);
}

TEST(WriteAll, GoesOnAfterPartialWritesUntilEveryByteIsWrittenInOrder) {
    const std::string bytes = pattern_bytes(300'000);
    SmallPipe pipe;
    // A non-blocking pipe takes what it has room for: each write is partial. The reader
    // starts once the pipe has been found full.
    pipe.make_write_end_non_blocking();
    std::size_t written = 0;
    std::atomic<bool> pipe_full{false};
    const auto say_full = [&] {
        // The flag is set before the notice, and wait(false) checks the value first, so a notice
        // sent before the test waits is not lost.
        pipe_full = true;
        pipe_full.notify_all();
    };
    const RoomWait room{RoomWait::When::when_full, [&] {
                            say_full();
                            return wait_for_room(pipe.write_end);
                        }};
    std::thread writer([&] {
        // A plain variable is enough for the result, because the test reads it only after join().
        written = write_all(pipe.write_end, bytes.data(), bytes.size(), room);
        pipe.close_write_end();
        say_full();  // should it have given up before
    });
    pipe_full.wait(false);
    const std::string received = pipe.read_exactly(bytes.size());
    writer.join();
    EXPECT_EQ(written, bytes.size());
    EXPECT_TRUE(received == bytes);
}

TEST(WriteAll, MakesAWriteThatASignalInterruptedAgain) {
    // A handler without SA_RESTART: a blocked write returns early, with EINTR or the bytes
    // it had written so far.
    struct sigaction action {};
    action.sa_handler = count_signal;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    signals_caught = 0;

    const std::string bytes = pattern_bytes(200'000);
    SmallPipe pipe;
    std::atomic<bool> finished{false};
    std::size_t written = 0;
    std::thread writer([&] {
        written = write_all(pipe.write_end, bytes.data(), bytes.size());
        finished = true;
        pipe.close_write_end();
    });
    std::string received;
    // A small buffer makes many rounds, at least 391 for 200,000 bytes, each a chance to signal a
    // blocked writer.
    char buffer[512];
    while (received.size() < bytes.size()) {
        if (!finished) {
            // The thread is joined only after the loop, so its handle stays valid even if it
            // finishes between the check and this call.
            pthread_kill(writer.native_handle(), SIGUSR1);
        }
        const ssize_t got = read(pipe.read_end, buffer, sizeof buffer);
        // End of file or an error leaves the loop, so a writer that gave up early fails the checks
        // below instead of hanging the test.
        if (got <= 0) {
            break;
        }
        received.append(buffer, static_cast<std::size_t>(got));
    }
    writer.join();
    // Restored only after the join, since the default action of SIGUSR1 would end the process.
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_GT(signals_caught.load(), 0);
    EXPECT_EQ(written, bytes.size());
    EXPECT_TRUE(received == bytes);
}

TEST(WriteAll, AFailedWriteLeavesItsErrnoAndCountsWhatWasWritten) {
    const std::string bytes = pattern_bytes(20'000);
    {
        SCOPED_TRACE("a full device");
        const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        errno = 0;
        EXPECT_EQ(write_all(full, bytes.data(), bytes.size()), 0u);
        EXPECT_EQ(errno, ENOSPC);
        close(full);
    }
    {
        SCOPED_TRACE("no descriptor");
        errno = 0;
        EXPECT_EQ(write_all(-1, bytes.data(), bytes.size()), 0u);
        EXPECT_EQ(errno, EBADF);
    }
    {
        SCOPED_TRACE("a pipe whose reader has gone");
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction previous {};
        // The default action of SIGPIPE would end the process before the write could return EPIPE.
        sigaction(SIGPIPE, &ignore, &previous);
        SmallPipe pipe;
        pipe.close_read_end();
        errno = 0;
        EXPECT_EQ(write_all(pipe.write_end, bytes.data(), bytes.size()), 0u);
        EXPECT_EQ(errno, EPIPE);
        sigaction(SIGPIPE, &previous, nullptr);
    }
    {
        SCOPED_TRACE("a full non-blocking pipe, with no wait for room");
        SmallPipe pipe;
        pipe.make_write_end_non_blocking();
        errno = 0;
        const std::size_t written = write_all(pipe.write_end, bytes.data(), bytes.size());
        EXPECT_EQ(errno, EAGAIN);
        EXPECT_GT(written, 0u);
        EXPECT_LT(written, bytes.size());
        EXPECT_TRUE(pipe.read_exactly(written) == bytes.substr(0, written));
    }
}

TEST(WriteAll, AWaitForRoomThatGivesUpEndsTheWritingWithItsReason) {
    const std::string bytes = pattern_bytes(20'000);
    {
        SCOPED_TRACE("when full");
        SmallPipe pipe;
        pipe.make_write_end_non_blocking();
        int waits = 0;
        errno = 0;
        const std::size_t written =
            write_all(pipe.write_end, bytes.data(), bytes.size(), {RoomWait::When::when_full, [&] {
                                                                       // A non-zero answer is final: there is one call, and
                                                                       // its ETIMEDOUT takes the place of the EAGAIN a full
                                                                       // pipe gives.
                                                                       ++waits;
                                                                       return ETIMEDOUT;
                                                                   }});
        EXPECT_EQ(errno, ETIMEDOUT);
        EXPECT_EQ(waits, 1);
        EXPECT_GT(written, 0u);
        EXPECT_LT(written, bytes.size());
    }
    {
        SCOPED_TRACE("before each write: asked before the first, which then is never made");
        SmallPipe pipe;
        int waits = 0;
        errno = 0;
        EXPECT_EQ(write_all(pipe.write_end, bytes.data(), 100,
                            {RoomWait::When::before_each_write,
                             [&] {
                                 ++waits;
                                 return ETIMEDOUT;
                             }}),
                  0u);
        EXPECT_EQ(errno, ETIMEDOUT);
        EXPECT_EQ(waits, 1);
        // The write end is still open, so a blocking read of the empty pipe would never return.
        // Non-blocking, it fails with EAGAIN, which also rules out end of file.
        fcntl(pipe.read_end, F_SETFL, O_NONBLOCK);
        char byte = 0;
        EXPECT_EQ(read(pipe.read_end, &byte, 1), -1);  // nothing reached the pipe
        EXPECT_EQ(errno, EAGAIN);
    }
    {
        SCOPED_TRACE("before each write: once a write when there is room");
        SmallPipe pipe;
        int waits = 0;
        EXPECT_EQ(write_all(pipe.write_end, bytes.data(), 100,
                            {RoomWait::When::before_each_write,
                             [&] {
                                 ++waits;
                                 return 0;
                             }}),
                  100u);
        // The 100 bytes go in one write, so the callback is asked once and not again after the
        // last byte.
        EXPECT_EQ(waits, 1);
        EXPECT_TRUE(pipe.read_exactly(100) == bytes.substr(0, 100));
    }
}

TEST(WriteAll, WritesAtAnOffsetWithoutMovingTheFilePosition) {
    char path[] = "/tmp/quorvale-write-all-XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    const std::string start = "0123456789";
    ASSERT_EQ(write_all(file, start.data(), start.size()), start.size());
    // Overwrites bytes 2 to 4, turning 0123456789 into 01abc56789, while the position stays at 10,
    // where write_all left it.
    EXPECT_EQ(pwrite_all(file, "abc", 3, 2), 3u);
    EXPECT_EQ(lseek(file, 0, SEEK_CUR), 10);
    EXPECT_EQ(pwrite_all(file, "XY", 2, 12), 2u);  // beyond the end: a hole before it
    EXPECT_EQ(lseek(file, 0, SEEK_CUR), 10);
    std::string contents(14, '?');
    EXPECT_EQ(pread(file, contents.data(), contents.size(), 0), 14);
    // The hole at bytes 10 and 11 reads as zeros. Without the explicit length of 14 the expected
    // string would end at the first of them.
    EXPECT_EQ(contents, std::string("01abc56789\0\0XY", 14));
    EXPECT_EQ(write_all(file, "", 0), 0u);
    close(file);
    unlink(path);
}

}  // namespace
}  // namespace quorvale
