#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/standard_error.hpp"

namespace quorvale {

// Points standard error at /dev/null while libraries start (libwayland, Mesa and ALSA write
// their own diagnostics there, ALSA above all when no sound device can be opened), so that
// what the program says is all a user sees. Used before the program thread starts.
//
// It needs one free descriptor, for the copy of standard error it restores; when no other is
// free, the null device is opened on descriptor 2 itself. Without even the one, quiet() is
// false: nothing else can be opened either, and the caller says so. A guard made while
// another is in force changes nothing: the outer one restores standard error.
class QuietStandardError {
public:
    QuietStandardError() {
        if (guards_in_force_ > 0) {
            nested_ = true;
            return;
        }
        std::fflush(stderr);
        saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (saved_ < 0) {
            return;
        }
        // The program's own lines still reach the user.
        set_standard_error_descriptor(saved_);
        ++guards_in_force_;
        const int null_device = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null_device >= 0) {
            dup2(null_device, STDERR_FILENO);
            close(null_device);
            return;
        }
        // The lowest free descriptor is the one open() returns.
        close(STDERR_FILENO);
        const int reopened = open("/dev/null", O_WRONLY);
        if (reopened >= 0 && reopened != STDERR_FILENO) {
            close(reopened);
        }
    }
    ~QuietStandardError() { restore(); }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

    bool quiet() const { return nested_ || saved_ >= 0; }

    void restore() {
        if (saved_ >= 0) {
            --guards_in_force_;
            std::fflush(stderr);
            dup2(saved_, STDERR_FILENO);
            set_standard_error_descriptor(STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
    }

private:
    // Process-wide, as standard error is: how many guards hold it quiet now. Guards are
    // made on the window thread only, before the program thread starts.
    static inline int guards_in_force_ = 0;
    bool nested_ = false;
    int saved_ = -1;
};

}  // namespace quorvale
