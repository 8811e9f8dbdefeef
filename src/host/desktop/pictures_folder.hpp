#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvale {

// Reads an environment variable: the value, or nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;
EnvironmentLookup process_environment();

// The home folder the password database gives the user running the program, if any.
using AccountHomeLookup = std::function<std::optional<std::string>()>;
std::optional<std::string> password_database_home();

// The folder that saved pictures go into: the user's XDG pictures folder as
// $XDG_CONFIG_HOME/user-dirs.dirs (~/.config/user-dirs.dirs when that variable is unset
// or not an absolute path) names it, when that folder exists, else the home folder. The
// home folder is HOME, or, when HOME is unset, empty or not an absolute path, the one the
// password database gives; nothing without either. The file's text chooses the folder
// only: the value must be "$HOME/..." or an absolute path, nothing in it is run or
// expanded beyond $HOME, and a value that names no folder is ignored. The variable
// XDG_PICTURES_DIR itself is not looked at: it is the file's name for the setting. Without a
// folder, `why_none` (when given) says why in words: which home was looked for, and what is
// wrong with it.
std::optional<std::filesystem::path> pictures_folder(const EnvironmentLookup& environment,
                                                     const AccountHomeLookup& account_home = password_database_home,
                                                     std::string* why_none = nullptr);

// The pictures folder's setting in the text of a user-dirs.dirs file, as a path, when the
// file sets one that may be used (see pictures_folder); `home` stands for $HOME.
std::optional<std::filesystem::path> pictures_folder_setting(std::string_view user_dirs_text,
                                                             const std::filesystem::path& home);

// The same for the user's videos folder (XDG_VIDEOS_DIR in user-dirs.dirs), where the
// recordings started by a key go; and for any of the file's folder settings.
std::optional<std::filesystem::path> videos_folder(const EnvironmentLookup& environment,
                                                   const AccountHomeLookup& account_home = password_database_home,
                                                   std::string* why_none = nullptr);
std::optional<std::filesystem::path> user_folder(const EnvironmentLookup& environment, std::string_view key,
                                                 const AccountHomeLookup& account_home = password_database_home,
                                                 std::string* why_none = nullptr);
std::optional<std::filesystem::path> user_folder_setting(std::string_view user_dirs_text, std::string_view key,
                                                         const std::filesystem::path& home);

// Takes a name in `folder` that no file (nor link) has yet: quorvale-YYYYMMDD-HHMMSS and the
// extension, with -2, -3 ... added while that name is taken. The name is taken by making an
// empty file there in one step (O_EXCL, never through a link), so that nobody else takes it
// between the look and the use: a recording's file is renamed over it when it begins. Nothing,
// with the reason in `error`, when the folder refuses or too many names are taken.
std::optional<std::filesystem::path> claim_free_file_name(const std::filesystem::path& folder,
                                                          std::string_view local_time_text, std::string_view extension,
                                                          std::string& error);

// Creates a new file for a picture in `folder`, named quorvale-YYYYMMDD-HHMMSS.png after
// `local_time_text` (given as YYYYMMDD-HHMMSS), with -2, -3 ... added while that name is
// taken: an existing file is never opened or overwritten. Writes `bytes` into it and gives
// its path, or nothing with the reason in `error`.
std::optional<std::filesystem::path> save_new_file(const std::filesystem::path& folder,
                                                   std::string_view local_time_text, const std::string& bytes,
                                                   std::string& error);

// The local time now as YYYYMMDD-HHMMSS.
std::string local_time_for_file_name();

}  // namespace quorvale
