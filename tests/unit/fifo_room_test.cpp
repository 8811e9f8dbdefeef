/*
 * Checks what ends a wait for room in a full pipe: 0 for room, EAGAIN when the reader is gone,
 * ETIMEDOUT when the writer's flag says to give up. Each block makes its own small pipe, and fill
 * brings it to the point where a write is refused.
 */
#include "host/desktop/fifo_room.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <thread>

#include "../support/small_pipe.hpp"

namespace quorvale {
namespace {

using test_support::SmallPipe;

// Fills the pipe, its write end made non-blocking as a recording's FIFO is opened.
void fill(const SmallPipe& fifo) {
    // Needed before the loop: on a blocking pipe the write that finds no room would hang instead
    // of failing with EAGAIN.
    fifo.make_write_end_non_blocking();
    const std::array<char, 512> bytes{};
    while (write(fifo.write_end, bytes.data(), bytes.size()) > 0) {
    }
    ASSERT_EQ(errno, EAGAIN);
}

TEST(FifoRoom, TheWaitEndsWithRoomOrWithTheReasonTheWriterGivesUp) {
    const std::atomic<bool> go_on{false};
    const std::atomic<bool> given_up{true};
    {
        SCOPED_TRACE("room already");
        SmallPipe fifo;
        fifo.make_write_end_non_blocking();
        EXPECT_EQ(wait_for_fifo_room(fifo.write_end, &go_on), 0);
    }
    {
        SCOPED_TRACE("full, then the reader reads");
        SmallPipe fifo;
        fill(fifo);
        // The reader may drain the pipe before or during the wait; the result is 0 either way.
        std::thread reader([&fifo] {
            std::array<char, 4096> bytes{};
            EXPECT_GT(read(fifo.read_end, bytes.data(), bytes.size()), 0);
        });
        EXPECT_EQ(wait_for_fifo_room(fifo.write_end, &go_on), 0);
        reader.join();
    }
    {
        SCOPED_TRACE("full, the reader gone: the write's own error stands");
        SmallPipe fifo;
        fill(fifo);
        fifo.close_read_end();
        EXPECT_EQ(wait_for_fifo_room(fifo.write_end, &go_on), EAGAIN);
        // The flag is optional, and a null one still lets the loss of the reader end the wait.
        EXPECT_EQ(wait_for_fifo_room(fifo.write_end, nullptr), EAGAIN);
    }
    {
        SCOPED_TRACE("full, and the writer gives up");
        SmallPipe fifo;
        fill(fifo);
        EXPECT_EQ(wait_for_fifo_room(fifo.write_end, &given_up), ETIMEDOUT);
    }
}

}  // namespace
}  // namespace quorvale
