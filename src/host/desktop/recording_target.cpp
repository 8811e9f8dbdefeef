#include "host/desktop/recording_target.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

#include "platform/write_all.hpp"

namespace quorvale {

namespace {

// Between two looks for a FIFO's reader when the caller gave no way to wait.
constexpr auto fifo_look_interval = std::chrono::milliseconds(100);
// The kernel's own bound on a chain of symbolic links.
constexpr int longest_link_chain = 40;

std::string reason(int error_number) {
    return std::strerror(error_number);
}

std::string folder_of(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string beside(const std::string& folder, const std::string& name) {
    return folder + (folder.back() == '/' ? "" : "/") + name;
}

// A short hidden name for a file that is about to be renamed over the target: it is the
// same length whatever the target's name, so any legal name can be replaced.
std::string short_staged_name(const std::string& folder) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device source;
    std::string name = ".quorvale-";
    for (int index = 0; index < 8; ++index) {
        name += letters[source() % (sizeof letters - 1)];
    }
    return beside(folder, name);
}

// The name a chain of symbolic links that ends nowhere points at: where the file is made.
// Empty, with errno set, when the chain is too long or cannot be read.
std::string dangling_links_end(std::string path) {
    for (int links = 0; links < longest_link_chain; ++links) {
        std::array<char, PATH_MAX> text{};
        const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
        if (length < 0) {
            return {};
        }
        if (static_cast<std::size_t>(length) == text.size()) {
            errno = ENAMETOOLONG;
            return {};
        }
        const std::string pointed(text.data(), static_cast<std::size_t>(length));
        path = pointed.front() == '/' ? pointed : beside(folder_of(path), pointed);
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            return errno == ENOENT ? path : std::string{};
        }
        if (!S_ISLNK(status.st_mode)) {
            errno = EEXIST;  // made meanwhile
            return {};
        }
    }
    errno = ELOOP;
    return {};
}

mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// An anonymous file in `folder`, to be linked into it at commit; -1 with errno when the
// folder or its file system cannot give one.
int anonymous_file_in(const std::string& folder, mode_t mode) {
    return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
}

// A file system without O_TMPFILE says so in one of these (EISDIR from kernels that know
// nothing of it); the recording is then kept in memory until commit.
bool anonymous_files_unsupported(int error_number) {
    return error_number == EOPNOTSUPP || error_number == EISDIR || error_number == EINVAL;
}

int file_in_memory() {
    return ::memfd_create("quorvale-recording", MFD_CLOEXEC);
}

// Whether a file may be made in `folder` and renamed there, and so `status`'s file be
// replaced: the folder may be written, and if it is sticky the user owns it or the file.
bool folder_lets_replace(const std::string& folder, const struct stat& status) {
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        return false;
    }
    struct stat folder_status {};
    if (::stat(folder.c_str(), &folder_status) != 0) {
        return false;
    }
    const uid_t user = ::geteuid();
    return (folder_status.st_mode & S_ISVTX) == 0 || user == 0 || status.st_uid == user || folder_status.st_uid == user;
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
    if (path.empty()) {
        error = reason(ENOENT);
        return std::nullopt;
    }
    struct stat status {};
    std::string new_name;
    if (::stat(path.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            error = reason(errno);
            return std::nullopt;
        }
        struct stat link_status {};
        new_name =
            ::lstat(path.c_str(), &link_status) == 0 && S_ISLNK(link_status.st_mode) ? dangling_links_end(path) : path;
        if (new_name.empty()) {
            error = reason(errno);
            return std::nullopt;
        }
    }
    if (!new_name.empty()) {
        // A new name: the recording goes to an anonymous file in its folder, which takes the
        // name at commit.
        const std::string folder = folder_of(new_name);
        const int descriptor = anonymous_file_in(folder, 0666);
        if (descriptor >= 0) {
            return RecordingTarget(descriptor, true, Commit::link_new, new_name);
        }
        if (!anonymous_files_unsupported(errno)) {
            error = reason(errno);
            return std::nullopt;
        }
        if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
            error = reason(errno);
            return std::nullopt;
        }
        const int in_memory = file_in_memory();
        if (in_memory < 0) {
            error = reason(errno);
            return std::nullopt;
        }
        return RecordingTarget(in_memory, true, Commit::copy_new, new_name, -1, new_file_mode());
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
        return RecordingTarget(descriptor, false, Commit::nothing, path);
    }
    if (!S_ISREG(status.st_mode)) {
        // A device is written as it is: nothing is made beside it, nothing renamed.
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (descriptor < 0) {
            error = reason(errno);
            return std::nullopt;
        }
        return RecordingTarget(descriptor, ::lseek(descriptor, 0, SEEK_CUR) >= 0 && S_ISBLK(status.st_mode),
                               Commit::nothing, path);
    }
    // An existing file: it must be one the user may write. Opening it for writing (neither
    // made nor cut) changes nothing in it.
    std::string target = path;
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }
    const int in_place = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (in_place < 0) {
        error = reason(errno);
        return std::nullopt;
    }
    const mode_t mode = status.st_mode & 07777;
    if (folder_lets_replace(folder_of(target), status)) {
        const int descriptor = anonymous_file_in(folder_of(target), 0600);
        if (descriptor >= 0) {
            ::close(in_place);
            ::fchmod(descriptor, mode);
            return RecordingTarget(descriptor, true, Commit::link_and_replace, target);
        }
        if (anonymous_files_unsupported(errno)) {
            const int in_memory = file_in_memory();
            if (in_memory < 0) {
                error = reason(errno);
                ::close(in_place);
                return std::nullopt;
            }
            ::close(in_place);
            return RecordingTarget(in_memory, true, Commit::copy_and_replace, target, -1, mode);
        }
        // The folder refuses after all (a security module, say): written in place.
    }
    const int in_memory = file_in_memory();
    if (in_memory < 0) {
        error = reason(errno);
        ::close(in_place);
        return std::nullopt;
    }
    return RecordingTarget(in_memory, true, Commit::copy_in_place, target, in_place);
}

RecordingTarget::RecordingTarget(int descriptor, bool seekable, Commit how, std::string target_path,
                                 int target_descriptor, mode_t mode)
    : descriptor_(descriptor),
      seekable_(seekable),
      how_(how),
      committed_(how == Commit::nothing),
      target_path_(std::move(target_path)),
      target_descriptor_(target_descriptor),
      mode_(mode) {}

void RecordingTarget::take(RecordingTarget& other) noexcept {
    descriptor_ = other.descriptor_;
    seekable_ = other.seekable_;
    how_ = other.how_;
    committed_ = other.committed_;
    target_path_ = std::move(other.target_path_);
    target_descriptor_ = other.target_descriptor_;
    mode_ = other.mode_;
    other.descriptor_ = -1;
    other.target_descriptor_ = -1;
    other.committed_ = true;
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

// Links the anonymous file at `name`, which must not exist. Through /proc's name for the
// descriptor, which needs no privilege; without /proc, through the descriptor itself.
// 0, or the errno of the link that failed.
int RecordingTarget::link_at(const std::string& name) const {
    const std::string own_name = "/proc/self/fd/" + std::to_string(descriptor_);
    if (::linkat(AT_FDCWD, own_name.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    const int first_error = errno;
    if (first_error == ENOENT && ::linkat(descriptor_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) {
        return 0;
    }
    return first_error;
}

// Copies all that was written to `destination`, from its start, and leaves its position
// where the recording's is: 0, or the errno of the read or write that failed.
int RecordingTarget::copy_into(int destination) const {
    std::array<unsigned char, 64 * 1024> piece{};
    off_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(descriptor_, piece.data(), piece.size(), offset);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (got == 0) {
            break;
        }
        const auto size = static_cast<std::size_t>(got);
        if (pwrite_all(destination, piece.data(), size, offset) != size) {
            return errno;
        }
        offset += got;
    }
    const off_t position = ::lseek(descriptor_, 0, SEEK_CUR);
    if (position < 0 || ::lseek(destination, position, SEEK_SET) < 0) {
        return errno;
    }
    return 0;
}

// Renames `staged` over the target; on failure the staged name goes.
bool RecordingTarget::replace_with(const std::string& staged, std::string& error) const {
    if (::rename(staged.c_str(), target_path_.c_str()) != 0) {
        error = reason(errno);
        ::unlink(staged.c_str());
        return false;
    }
    return true;
}

// The recording's descriptor becomes `destination`'s file, under the same number.
bool RecordingTarget::become(int destination, std::string& error) {
    if (::dup3(destination, descriptor_, O_CLOEXEC) < 0) {
        error = reason(errno);
        ::close(destination);
        return false;
    }
    ::close(destination);
    return true;
}

bool RecordingTarget::commit(std::string& error) {
    if (committed_) {
        return true;
    }
    const std::string folder = folder_of(target_path_);
    bool done = false;
    switch (how_) {
        case Commit::nothing:
            done = true;
            break;
        case Commit::link_new:
            if (const int failed = link_at(target_path_); failed != 0) {
                error = reason(failed);
            } else {
                done = true;
            }
            break;
        case Commit::link_and_replace: {
            std::string staged;
            int failed = 0;
            do {
                staged = short_staged_name(folder);
                failed = link_at(staged);
            } while (failed == EEXIST);
            if (failed != 0) {
                error = reason(failed);
            } else {
                done = replace_with(staged, error);
            }
            break;
        }
        case Commit::copy_new:
        case Commit::copy_and_replace: {
            const bool replace = how_ == Commit::copy_and_replace;
            std::string name = target_path_;
            int made = -1;
            do {
                name = replace ? short_staged_name(folder) : target_path_;
                made = ::open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOCTTY | O_CLOEXEC, 0600);
            } while (made < 0 && errno == EEXIST && replace);
            if (made < 0) {
                error = reason(errno);
                break;
            }
            ::fchmod(made, mode_);
            if (const int failed = copy_into(made); failed != 0) {
                error = reason(failed);
                ::close(made);
                ::unlink(name.c_str());
                break;
            }
            if (replace && !replace_with(name, error)) {
                ::close(made);
                break;
            }
            done = become(made, error);
            break;
        }
        case Commit::copy_in_place:
            if (const int failed = copy_into(target_descriptor_); failed != 0) {
                error = reason(failed);
                break;
            }
            if (struct stat written{};
                ::fstat(descriptor_, &written) != 0 || ::ftruncate(target_descriptor_, written.st_size) != 0) {
                error = reason(errno);
                break;
            }
            done = become(target_descriptor_, error);
            target_descriptor_ = -1;
            break;
    }
    committed_ = done;
    return done;
}

int RecordingTarget::close() {
    if (target_descriptor_ >= 0) {
        ::close(target_descriptor_);
        target_descriptor_ = -1;
    }
    if (descriptor_ < 0) {
        return 0;
    }
    // Before commit() the file is anonymous: closing it is all it takes to leave nothing.
    const int result = ::close(descriptor_) == 0 ? 0 : errno;
    descriptor_ = -1;
    committed_ = true;
    return result;
}

}  // namespace quorvale
