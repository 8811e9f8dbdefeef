#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace quorvale {

// Points standard error at /dev/null while libraries start (libwayland, Mesa and ALSA write
// their own diagnostics there, ALSA above all when no sound device can be opened), so that
// what the program says is all a user sees. Used before the program thread starts.
class QuietStandardError {
public:
    QuietStandardError() {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int null_device = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null_device >= 0) {
            dup2(null_device, STDERR_FILENO);
        }
        if (null_device >= 0) {
            close(null_device);
        }
    }
    ~QuietStandardError() { restore(); }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

    void restore() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
    }

private:
    int saved_ = -1;
};

}  // namespace quorvale
