/*
 * Finds the folder for the user's pictures or videos and makes new files in it without touching
 * existing ones. The search is in user_folder: it settles the home folder, reads the user's
 * setting through user_folder_setting and falls back to the home folder; pictures and videos
 * differ only in the key. The environment and the password database are passed in as functions, so
 * a caller can supply other sources. Both functions that make files get an open descriptor from
 * open_new_numbered_file and must close it. Failures come back as an empty optional with a reason
 * in words.
 */
#include "host/desktop/pictures_folder.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/standard_error.hpp"
#include "platform/write_all.hpp"

namespace quorvale {

namespace {

constexpr std::string_view pictures_key = "XDG_PICTURES_DIR";
constexpr std::string_view videos_key = "XDG_VIDEOS_DIR";
constexpr std::string_view home_prefix = "$HOME";
// How many numbered names are tried for one second's pictures before giving up.
constexpr int most_numbered_names = 1000;

// The overload with an error code does not throw for a path that cannot be looked at: it counts as
// no folder.
bool is_folder(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// The '\r' is trimmed too, because std::getline leaves it at the end of each line of a file with
// CRLF line ends, where it would hide the closing quote.
std::string trimmed(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) {
        return {};
    }
    const auto end = text.find_last_not_of(" \t\r");
    return std::string(text.substr(begin, end - begin + 1));
}

// The descriptor is a plain number that nothing closes by itself: whoever receives a NewFile has
// to close it.
struct NewFile {
    std::filesystem::path path;
    int descriptor;
};

// Makes a new file in `folder` named quorvale-YYYYMMDD-HHMMSS and the extension, with -2, -3 ...
// added while that name is taken. O_EXCL: the file is new, or nothing is opened; O_NOFOLLOW: a
// link never leads the file anywhere else. Nothing, with the reason in `error`, when the folder
// refuses or too many names are taken (then `too_many` is the reason).
std::optional<NewFile> open_new_numbered_file(const std::filesystem::path& folder, std::string_view local_time_text,
                                              std::string_view extension, mode_t mode, std::string_view too_many,
                                              std::string& error) {
    const std::string stem = "quorvale-" + std::string(local_time_text);
    for (int number = 1; number <= most_numbered_names; ++number) {
        std::filesystem::path path =
            folder / (stem + (number > 1 ? "-" + std::to_string(number) : std::string()) + std::string(extension));
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (descriptor < 0) {
            if (errno == EEXIST) {
                // Only a taken name is worth another number. Other failures, such as a folder
                // without write permission, are reported at once instead of being met a thousand
                // times.
                continue;
            }
            error = std::strerror(errno);
            return std::nullopt;
        }
        return NewFile{std::move(path), descriptor};
    }
    error = std::string(too_many);
    return std::nullopt;
}

}  // namespace

EnvironmentLookup process_environment() {
    return [](std::string_view name) -> std::optional<std::string> {
        // The name is copied because getenv needs a terminating null, which a string_view does not
        // promise. A variable set to nothing gives an empty string, not an empty optional, and
        // user_folder tells the two apart.
        const char* value = std::getenv(std::string(name).c_str());
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    };
}

std::optional<std::filesystem::path> pictures_folder_setting(std::string_view user_dirs_text,
                                                             const std::filesystem::path& home) {
    return user_folder_setting(user_dirs_text, pictures_key, home);
}

std::optional<std::filesystem::path> user_folder_setting(std::string_view user_dirs_text, std::string_view key,
                                                         const std::filesystem::path& home) {
    // A later usable line replaces an earlier one, as a later assignment does in a shell. A line
    // that is skipped leaves the earlier setting standing.
    std::optional<std::filesystem::path> found;
    std::istringstream lines{std::string(user_dirs_text)};
    for (std::string line; std::getline(lines, line);) {
        const std::string entry = trimmed(line);
        if (entry.empty() || entry[0] == '#' || !entry.starts_with(key)) {
            continue;
        }
        std::string_view rest = std::string_view(entry).substr(key.size());
        // The '=' must follow the key directly, so that XDG_PICTURES_DIR_OLD="..." is not taken
        // for XDG_PICTURES_DIR.
        if (rest.empty() || rest[0] != '=') {
            continue;
        }
        rest.remove_prefix(1);
        // The value is quoted; only $HOME at its start is expanded, as xdg-user-dirs does.
        if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') {
            continue;
        }
        std::string_view value = rest.substr(1, rest.size() - 2);
        // Escapes and inner quotes are not interpreted, so a value containing them is skipped
        // rather than read as a different path.
        if (value.find('"') != std::string_view::npos || value.find('\\') != std::string_view::npos) {
            continue;
        }
        std::filesystem::path folder;
        // What follows $HOME must be a '/' or the end of the value: "$HOMEWORK/a" is another name
        // and is not expanded.
        if (value.starts_with(home_prefix) &&
            (value.size() == home_prefix.size() || value[home_prefix.size()] == '/')) {
            // The leading '/' has to go, because joining an absolute path replaces the left side:
            // with the home /home/user, "$HOME/Pictures" would become "/Pictures" instead of
            // /home/user/Pictures.
            folder = home / std::filesystem::path(std::string(value.substr(home_prefix.size()))).relative_path();
        } else if (value.starts_with("/")) {
            folder = std::filesystem::path(std::string(value));
        } else {
            continue;
        }
        folder = folder.lexically_normal();
        // Normalising keeps a final separator, so "/data/pics/" has no file name and its parent is
        // "/data/pics". The root "/" has no relative part and is left alone.
        if (!folder.has_filename() && folder.has_relative_path()) {
            folder = folder.parent_path();  // no trailing separator
        }
        found = folder;
    }
    return found;
}

std::optional<std::string> password_database_home() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no size, and the buffer then starts at 16384 bytes.
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means that the entry did not fit. The buffer doubles until it does or has reached 1
    // MiB; from 16384 bytes that takes six doublings.
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (std::size_t{1} << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr || found->pw_dir == nullptr) {
        return std::nullopt;
    }
    // pw_dir points into the local buffer, so the text is copied before the buffer goes.
    return std::string(found->pw_dir);
}

std::optional<std::filesystem::path> pictures_folder(const EnvironmentLookup& environment,
                                                     const AccountHomeLookup& account_home, std::string* why_none) {
    return user_folder(environment, pictures_key, account_home, why_none);
}

std::optional<std::filesystem::path> videos_folder(const EnvironmentLookup& environment,
                                                   const AccountHomeLookup& account_home, std::string* why_none) {
    return user_folder(environment, videos_key, account_home, why_none);
}

std::optional<std::filesystem::path> user_folder(const EnvironmentLookup& environment, std::string_view key,
                                                 const AccountHomeLookup& account_home, std::string* why_none) {
    const auto none = [why_none](std::string reason) -> std::optional<std::filesystem::path> {
        if (why_none != nullptr) {
            *why_none = std::move(reason);
        }
        return std::nullopt;
    };
    const std::optional<std::string> home_variable = environment("HOME");
    // The variable's own value is kept beside the one in use, so that the messages below can tell
    // an unset HOME from an empty or relative one.
    std::optional<std::string> home_value = home_variable;
    std::string home_source = "from HOME";
    if (!home_value || home_value->empty() || (*home_value)[0] != '/') {
        // An empty function is allowed and counts as a password database that names no home.
        home_value = account_home ? account_home() : std::nullopt;
        home_source = "from the password database";
    }
    if (!home_value || home_value->empty() || (*home_value)[0] != '/') {
        if (!home_variable) {
            return none("no home folder (HOME is not set, and the password database names none)");
        }
        if (home_variable->empty()) {
            return none("no home folder (HOME is empty, and the password database names none)");
        }
        return none("no home folder (HOME, " + printable_text(*home_variable) +
                    ", is no absolute path, and the password database names none)");
    }
    const std::filesystem::path home(*home_value);
    std::filesystem::path config = home / ".config";
    if (const auto config_home = environment("XDG_CONFIG_HOME"); config_home && config_home->starts_with("/")) {
        config = *config_home;
    }
    std::ifstream file(config / "user-dirs.dirs");
    // A settings file that cannot be opened is no error: the search goes on to the home folder, as
    // it does when the file names a folder that does not exist.
    if (file) {
        std::ostringstream text;
        text << file.rdbuf();
        if (const auto folder = user_folder_setting(text.str(), key, home); folder && is_folder(*folder)) {
            return folder;
        }
    }
    if (!is_folder(home)) {
        struct stat status {};
        // is_folder only says no, so stat is asked for the reason. When stat succeeds, something
        // is there, but it is not a folder.
        const std::string what = ::stat(home.c_str(), &status) != 0 ? std::strerror(errno) : "Not a directory";
        return none("the home folder " + printable_path(home.string()) + " (" + home_source + "): " + what);
    }
    return home;
}

std::optional<std::filesystem::path> claim_free_file_name(const std::filesystem::path& folder,
                                                          std::string_view local_time_text, std::string_view extension,
                                                          std::string& error) {
    // The process's umask narrows the mode 0666. The descriptor is closed right after, since only
    // the name is wanted.
    const std::optional<NewFile> file = open_new_numbered_file(folder, local_time_text, extension, 0666,
                                                               "too many files with this time in their name", error);
    if (!file) {
        return std::nullopt;
    }
    ::close(file->descriptor);
    return file->path;
}

std::optional<std::filesystem::path> save_new_file(const std::filesystem::path& folder,
                                                   std::string_view local_time_text, const std::string& bytes,
                                                   std::string& error) {
    const std::optional<NewFile> file = open_new_numbered_file(folder, local_time_text, ".png", 0644,
                                                               "too many pictures with this time in their name", error);
    if (!file) {
        return std::nullopt;
    }
    const bool written = write_all(file->descriptor, bytes.data(), bytes.size()) == bytes.size();
    // Kept before close, which may set errno itself and hide why the write failed.
    const int saved_errno = errno;
    // The result of close counts as well, because some file systems report a failed write only
    // then.
    const bool closed = ::close(file->descriptor) == 0;
    if (!written || !closed) {
        // The reason is put into words before the removal below, which may change errno. The
        // incomplete picture is then deleted, and a failure to delete it does not replace the
        // first reason.
        error = std::strerror(written ? errno : saved_errno);
        std::error_code ignored;
        std::filesystem::remove(file->path, ignored);
        return std::nullopt;
    }
    return file->path;
}

std::string local_time_for_file_name() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own structure, so calls from other threads do not share a
    // buffer with it.
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

}  // namespace quorvale
