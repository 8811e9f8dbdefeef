#pragma once

// A pipe for the tests of writes to a pipe or FIFO.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <string>

namespace quorvale::test_support {

// A pipe of one page, the smallest a pipe can be made, closed at the end of the test.
struct SmallPipe {
    int read_end = -1;
    int write_end = -1;
    SmallPipe() {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        read_end = ends[0];
        write_end = ends[1];
        fcntl(write_end, F_SETPIPE_SZ, 4096);
    }
    ~SmallPipe() {
        close_read_end();
        close_write_end();
    }
    void close_read_end() {
        if (read_end >= 0) {
            close(read_end);
            read_end = -1;
        }
    }
    // The reader sees the end of the pipe once the writer has done.
    void close_write_end() {
        if (write_end >= 0) {
            close(write_end);
            write_end = -1;
        }
    }
    void make_write_end_non_blocking() const { fcntl(write_end, F_SETFL, fcntl(write_end, F_GETFL) | O_NONBLOCK); }
    std::string read_exactly(std::size_t size) const {
        std::string text;
        char buffer[1000];
        while (text.size() < size) {
            const ssize_t got = read(read_end, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    }
};

}  // namespace quorvale::test_support
