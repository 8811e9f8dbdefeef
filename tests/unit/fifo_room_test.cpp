#include "host/desktop/fifo_room.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <thread>

namespace quorvale {
namespace {

// A pipe of one page with a non-blocking write end, as a recording's FIFO is opened.
struct FifoEnds {
    int read_end = -1;
    int write_end = -1;
    FifoEnds() {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        read_end = ends[0];
        write_end = ends[1];
        fcntl(write_end, F_SETPIPE_SZ, 4096);
        fcntl(write_end, F_SETFL, O_NONBLOCK);
    }
    ~FifoEnds() {
        close_read_end();
        close(write_end);
    }
    void fill() {
        const std::array<char, 512> bytes{};
        while (write(write_end, bytes.data(), bytes.size()) > 0) {
        }
        ASSERT_EQ(errno, EAGAIN);
    }
    void close_read_end() {
        if (read_end >= 0) {
            close(read_end);
            read_end = -1;
        }
    }
};

TEST(FifoRoom, TheWaitEndsWithRoomOrWithTheReasonTheWriterGivesUp) {
    const std::atomic<bool> go_on{false};
    const std::atomic<bool> given_up{true};
    {
        SCOPED_TRACE("room already");
        FifoEnds fifo;
        EXPECT_EQ(wait_for_fifo_room(fifo.write_end, &go_on), 0);
    }
    {
        SCOPED_TRACE("full, then the reader reads");
        FifoEnds fifo;
        fifo.fill();
        std::thread reader([&fifo] {
            std::array<char, 4096> bytes{};
            EXPECT_GT(read(fifo.read_end, bytes.data(), bytes.size()), 0);
        });
        EXPECT_EQ(wait_for_fifo_room(fifo.write_end, &go_on), 0);
        reader.join();
    }
    {
        SCOPED_TRACE("full, the reader gone: the write's own error stands");
        FifoEnds fifo;
        fifo.fill();
        fifo.close_read_end();
        EXPECT_EQ(wait_for_fifo_room(fifo.write_end, &go_on), EAGAIN);
        EXPECT_EQ(wait_for_fifo_room(fifo.write_end, nullptr), EAGAIN);
    }
    {
        SCOPED_TRACE("full, and the writer gives up");
        FifoEnds fifo;
        fifo.fill();
        EXPECT_EQ(wait_for_fifo_room(fifo.write_end, &given_up), ETIMEDOUT);
    }
}

}  // namespace
}  // namespace quorvale
