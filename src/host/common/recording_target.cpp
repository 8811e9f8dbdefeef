#include "host/common/recording_target.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace quorvale {

namespace {

// Between two looks for a FIFO's reader when the caller gave no way to wait.
constexpr auto fifo_look_interval = std::chrono::milliseconds(100);

std::string reason(int error_number) {
    return std::strerror(error_number);
}

// The new file beside `target`, named after it and hidden, made with O_EXCL so that no
// existing file is ever opened.
int make_staged_file(const std::string& target, std::string& staged, std::string& error) {
    const std::string::size_type slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string pattern = folder + (folder.back() == '/' ? "" : "/") + "." + name + ".XXXXXX";
    const int descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor < 0) {
        error = reason(errno);
        return -1;
    }
    staged = pattern;
    return descriptor;
}

mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A FIFO is opened once it has a reader; until then `keep_waiting` is asked between looks.
int open_fifo(const std::string& path, const RecordingTarget::KeepWaiting& keep_waiting, std::string& error) {
    for (;;) {
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor >= 0) {
            return descriptor;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != ENXIO) {
            error = reason(errno);
            return -1;
        }
        const bool go_on = keep_waiting ? keep_waiting() : (std::this_thread::sleep_for(fifo_look_interval), true);
        if (!go_on) {
            error.clear();
            return -1;
        }
    }
}

}  // namespace

std::optional<RecordingTarget> RecordingTarget::open(const std::string& path, std::string& error,
                                                     const KeepWaiting& keep_waiting) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            error = reason(errno);
            return std::nullopt;
        }
        // A new name: its file is made beside it.
        std::string staged;
        const int descriptor = make_staged_file(path, staged, error);
        if (descriptor < 0) {
            return std::nullopt;
        }
        ::fchmod(descriptor, new_file_mode());
        return RecordingTarget(descriptor, true, staged, path);
    }
    if (S_ISDIR(status.st_mode)) {
        error = reason(EISDIR);
        return std::nullopt;
    }
    if (S_ISFIFO(status.st_mode)) {
        const int descriptor = open_fifo(path, keep_waiting, error);
        if (descriptor < 0) {
            return std::nullopt;
        }
        return RecordingTarget(descriptor, false, "", path);
    }
    if (!S_ISREG(status.st_mode)) {
        // A device is written as it is: nothing is made beside it, nothing renamed.
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (descriptor < 0) {
            error = reason(errno);
            return std::nullopt;
        }
        return RecordingTarget(descriptor, ::lseek(descriptor, 0, SEEK_CUR) >= 0 && S_ISBLK(status.st_mode), "", path);
    }
    // An existing file is replaced only if it may be written, and keeps its permissions; a
    // symbolic link keeps pointing at it.
    if (::access(path.c_str(), W_OK) != 0) {
        error = reason(errno);
        return std::nullopt;
    }
    std::string target = path;
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }
    std::string staged;
    const int descriptor = make_staged_file(target, staged, error);
    if (descriptor < 0) {
        return std::nullopt;
    }
    ::fchmod(descriptor, status.st_mode & 07777);
    return RecordingTarget(descriptor, true, staged, target);
}

RecordingTarget::RecordingTarget(int descriptor, bool seekable, std::string staged_path, std::string target_path)
    : descriptor_(descriptor),
      seekable_(seekable),
      committed_(staged_path.empty()),
      staged_path_(std::move(staged_path)),
      target_path_(std::move(target_path)) {}

void RecordingTarget::take(RecordingTarget& other) noexcept {
    descriptor_ = other.descriptor_;
    seekable_ = other.seekable_;
    committed_ = other.committed_;
    staged_path_ = std::move(other.staged_path_);
    target_path_ = std::move(other.target_path_);
    other.descriptor_ = -1;
    other.committed_ = true;
    other.staged_path_.clear();
}

RecordingTarget::RecordingTarget(RecordingTarget&& other) noexcept {
    take(other);
}

RecordingTarget& RecordingTarget::operator=(RecordingTarget&& other) noexcept {
    if (this != &other) {
        close();
        take(other);
    }
    return *this;
}

RecordingTarget::~RecordingTarget() {
    close();
}

bool RecordingTarget::commit(std::string& error) {
    if (committed_) {
        return true;
    }
    if (::rename(staged_path_.c_str(), target_path_.c_str()) != 0) {
        error = reason(errno);
        return false;
    }
    staged_path_.clear();
    committed_ = true;
    return true;
}

int RecordingTarget::close() {
    if (descriptor_ < 0) {
        return 0;
    }
    const int result = ::close(descriptor_) == 0 ? 0 : errno;
    descriptor_ = -1;
    if (!committed_) {
        // The recording never began: the user's file is as it was.
        ::unlink(staged_path_.c_str());
        staged_path_.clear();
        committed_ = true;
    }
    return result;
}

}  // namespace quorvale
