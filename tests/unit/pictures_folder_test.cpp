/*
 * Checks how the folder for saved pictures and videos is chosen and how new files in it are named.
 * The first test hands settings text straight to the parser and touches no disk. The others share
 * a fixture that makes a real temporary folder serve as home and keeps the environment in a map,
 * so the process's own variables play no part. They set variables and write the settings file
 * first and then ask for the folder, often several times, since each answer has to follow the
 * state of the map and the disk at that moment. The naming tests use the same folder to see which
 * names are passed over and that what was there stays intact.
 */
#include "host/desktop/pictures_folder.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "../support/files.hpp"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

// The home folder is passed in and need not exist, as the parser works on text alone. Results are
// compared as paths, where a trailing slash counts, so "$HOME/a/../b/" has to come back both
// folded and without its last slash, as /home/ada/b.
TEST(PicturesFolderSetting, TakesHomeRelativeAndAbsoluteValuesOnly) {
    const fs::path home = "/home/ada";
    struct Case {
        const char* text;
        std::optional<fs::path> expected;
    };
    // A value is taken when it is wholly in double quotes and begins with a slash or with $HOME,
    // which must end there or be followed by a slash: "$HOMEWORK/x" fails on that. The name has to
    // match up to the equals sign, which rules out XDG_PICTURES_DIRS. Blanks around the entry do
    // no harm.
    const Case cases[] = {
        {"XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", fs::path("/home/ada/Pictures")},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_PICTURES_DIR=\"$HOME/Bilder\"  \n",
         fs::path("/home/ada/Bilder")},
        {"XDG_PICTURES_DIR=\"/srv/pictures\"", fs::path("/srv/pictures")},
        {"XDG_PICTURES_DIR=\"$HOME\"", fs::path("/home/ada")},
        {"XDG_PICTURES_DIR=\"$HOME/a/../b/\"", fs::path("/home/ada/b")},
        {"XDG_PICTURES_DIR=\"$HOME/x\"\nXDG_PICTURES_DIR=\"$HOME/y\"", fs::path("/home/ada/y")},  // the last wins
        // Nothing else chooses a folder: no other variable, command or relative path.
        {"XDG_PICTURES_DIR=\"$(rm -rf ~)\"", std::nullopt},
        {"XDG_PICTURES_DIR=\"${HOME}/Pictures\"", std::nullopt},
        {"XDG_PICTURES_DIR=\"$HOMEWORK/x\"", std::nullopt},
        {"XDG_PICTURES_DIR=\"Pictures\"", std::nullopt},
        {"XDG_PICTURES_DIR=$HOME/Pictures", std::nullopt},
        {"XDG_PICTURES_DIR=\"$HOME/a\"b\"", std::nullopt},
        {"XDG_PICTURES_DIRS=\"$HOME/x\"", std::nullopt},
        {"# XDG_PICTURES_DIR=\"$HOME/x\"", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& example : cases) {
        SCOPED_TRACE(example.text);
        EXPECT_EQ(pictures_folder_setting(example.text, home), example.expected);
    }
}

class PicturesFolderTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // folder.
    void SetUp() override { ASSERT_TRUE(temporary_.made()) << "cannot make a folder under /tmp"; }

    // The lookup reads variables_ at the time it is called, through the captured fixture, so it
    // must not outlive the test. A missing key gives nullopt and an empty value an empty string,
    // two cases that the reasons for a failure tell apart.
    EnvironmentLookup environment() const {
        return [this](std::string_view name) -> std::optional<std::string> {
            const auto found = variables_.find(std::string(name));
            return found == variables_.end() ? std::nullopt : std::optional(found->second);
        };
    }
    // A second call for the same folder replaces the earlier text, because the stream truncates
    // the file. The stream is a temporary, closed at the end of the statement, so the text is on
    // disk before a lookup reads it.
    void write_settings(const fs::path& config, const std::string& text) {
        fs::create_directories(config);
        std::ofstream(config / "user-dirs.dirs") << text;
    }

    // Must stay declared before home_, which is initialised from its path; members are built in
    // the order of declaration.
    test_support::TemporaryFolder temporary_{"pictures"};
    fs::path home_ = temporary_.path();
    std::map<std::string, std::string> variables_;
};

TEST_F(PicturesFolderTest, IsTheXdgFolderWhenItExistsElseHome) {
    variables_["HOME"] = home_.string();
    EXPECT_EQ(pictures_folder(environment()), home_);  // no settings at all
    // XDG_CONFIG_HOME is not set yet, so the settings are looked for in .config below HOME.
    write_settings(home_ / ".config", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    EXPECT_EQ(pictures_folder(environment()), home_);  // named but not there
    fs::create_directory(home_ / "Bilder");
    EXPECT_EQ(pictures_folder(environment()), home_ / "Bilder");
    // XDG_CONFIG_HOME moves the settings file.
    write_settings(home_ / "elsewhere", "XDG_PICTURES_DIR=\"$HOME\"\n");
    // The file in ~/.config still names Bilder, which exists by now, so getting home_ instead
    // shows that it is no longer read.
    variables_["XDG_CONFIG_HOME"] = (home_ / "elsewhere").string();
    EXPECT_EQ(pictures_folder(environment()), home_);
    // A relative XDG_CONFIG_HOME is no setting: ~/.config is read.
    variables_["XDG_CONFIG_HOME"] = "elsewhere";
    EXPECT_EQ(pictures_folder(environment()), home_ / "Bilder");
}

TEST_F(PicturesFolderTest, WithoutAUsableHomeTheAccountsHomeIsTaken) {
    fs::create_directory(home_ / "Bilder");
    write_settings(home_ / ".config", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    const AccountHomeLookup account = [this] { return std::optional<std::string>(home_.string()); };
    const AccountHomeLookup no_account = [] { return std::optional<std::string>(); };
    // Unset, empty and relative are treated alike: the account's home takes over, and the settings
    // file is then found below that home too.
    for (const std::optional<std::string>& home :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("relative/home")}) {
        SCOPED_TRACE(home ? "HOME=" + *home : "HOME unset");
        // Clears what the previous round set, as otherwise an unset HOME could not be told from
        // the last value.
        variables_.erase("HOME");
        if (home) {
            variables_["HOME"] = *home;
        }
        // $HOME in the settings stands for the home folder found.
        EXPECT_EQ(pictures_folder(environment(), account), home_ / "Bilder");
        // With neither source giving a home the result is empty; the relative value is not tried
        // against the working directory.
        EXPECT_EQ(pictures_folder(environment(), no_account), std::nullopt);
    }
}

// Without a folder the reason is what is true: which home was looked for and what is wrong
// with it.
TEST_F(PicturesFolderTest, WithoutAFolderTheReasonNamesTheHomeAndWhatIsWrongWithIt) {
    std::ofstream(home_ / "a-file") << "not a folder";
    const AccountHomeLookup no_account = [] { return std::optional<std::string>(); };
    const AccountHomeLookup missing_account = [this] { return std::optional<std::string>((home_ / "gone").string()); };
    struct Case {
        std::optional<std::string> home;
        AccountHomeLookup account;
        std::string reason;
    };
    // The first three have no usable HOME, so the account is asked as well and the reason covers
    // both. An absolute HOME settles the matter even when it is missing or a file, and the reason
    // then gives the system's error for that path. The tab in the relative value is written out as
    // a backslash and a t.
    const Case cases[] = {
        {std::nullopt, no_account, "no home folder (HOME is not set, and the password database names none)"},
        {"", no_account, "no home folder (HOME is empty, and the password database names none)"},
        {"relative\thome", no_account,
         "no home folder (HOME, relative\\thome, is no absolute path, and the password database names none)"},
        {(home_ / "removed").string(), no_account,
         "the home folder " + (home_ / "removed").string() + " (from HOME): No such file or directory"},
        {(home_ / "a-file").string(), no_account,
         "the home folder " + (home_ / "a-file").string() + " (from HOME): Not a directory"},
        {std::nullopt, missing_account,
         "the home folder " + (home_ / "gone").string() + " (from the password database): No such file or directory"},
    };
    for (const Case& example : cases) {
        SCOPED_TRACE(example.reason);
        variables_.erase("HOME");
        if (example.home) {
            variables_["HOME"] = *example.home;
        }
        // No expected reason reads like this, so a call that leaves the text alone fails the
        // comparison.
        std::string why = "unchanged";
        EXPECT_EQ(pictures_folder(environment(), example.account, &why), std::nullopt);
        EXPECT_EQ(why, example.reason);
    }
}

// The second argument becomes part of the name and the third is the content. When the plain name
// is taken, numbering starts at 2.
TEST_F(PicturesFolderTest, SavedFilesGetNewNamesAndNothingIsOverwritten) {
    std::string error;
    const auto first = save_new_file(home_, "20261224-130000", "one", error);
    const auto second = save_new_file(home_, "20261224-130000", "two", error);
    ASSERT_TRUE(first && second) << error;
    EXPECT_EQ(*first, home_ / "quorvale-20261224-130000.png");
    EXPECT_EQ(*second, home_ / "quorvale-20261224-130000-2.png");
    // A link in the way is neither followed nor replaced.
    const fs::path target = home_ / "target";
    std::ofstream(target) << "keep";
    // Opening this name for writing in the ordinary way would follow the link and overwrite the
    // target, which is why the target's content is read back below.
    fs::create_symlink(target, home_ / "quorvale-20261224-130001.png");
    const auto third = save_new_file(home_, "20261224-130001", "three", error);
    ASSERT_TRUE(third) << error;
    EXPECT_EQ(*third, home_ / "quorvale-20261224-130001-2.png");
    std::stringstream kept;
    kept << std::ifstream(target).rdbuf();
    EXPECT_EQ(kept.str(), "keep");
    std::stringstream saved;
    saved << std::ifstream(*second).rdbuf();
    EXPECT_EQ(saved.str(), "two");
    // A folder that cannot be written says why.
    EXPECT_FALSE(save_new_file(home_ / "missing", "20261224-130002", "x", error));
    EXPECT_FALSE(error.empty());
}

TEST_F(PicturesFolderTest, TheVideosFolderIsReadFromTheSameFileByItsOwnName) {
    variables_["HOME"] = home_.string();
    fs::create_directory(home_ / "Bilder");
    fs::create_directory(home_ / "Filme");
    write_settings(home_ / ".config", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n");
    EXPECT_EQ(pictures_folder(environment()), home_ / "Bilder");
    EXPECT_EQ(videos_folder(environment()), home_ / "Filme");
    write_settings(home_ / ".config", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_VIDEOS_DIRS=\"$HOME/Filme\"\n");
    // The fallback is home and not the pictures folder, although that is still named and exists.
    // The name in the file is one letter too long to count.
    EXPECT_EQ(videos_folder(environment()), home_);
}

// A name is taken in one step: a name that a file or a link holds is passed over (the link
// is not followed), and one taken is held by an empty file, so that the next look, or a look
// from another recording at the same second, takes the next number.
TEST_F(PicturesFolderTest, AClaimedFileNameIsNumberedPastNamesTakenByFilesLinksAndEarlierClaims) {
    std::string error;
    const auto first = claim_free_file_name(home_, "20270103-120000", ".mp4", error);
    EXPECT_EQ(first, home_ / "quorvale-20270103-120000.mp4") << error;
    // symlink_status does not follow links, so this holds for a real file and not for a link to
    // one.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(*first)));
    EXPECT_EQ(fs::file_size(*first), 0u);
    // The link leads nowhere, so a check that follows links would take the name for free, and
    // creating the file would then make the link's target.
    fs::create_symlink(home_ / "nowhere", home_ / "quorvale-20270103-120000-2.mp4");
    std::ofstream(home_ / "quorvale-20270103-120000-3.mp4") << "take one";
    // The plain name is held by the first claim, 2 by the link and 3 by the file, which leaves 4.
    // That claim leaves a file of its own, so the same call gives 5 next.
    EXPECT_EQ(claim_free_file_name(home_, "20270103-120000", ".mp4", error), home_ / "quorvale-20270103-120000-4.mp4");
    EXPECT_EQ(claim_free_file_name(home_, "20270103-120000", ".mp4", error), home_ / "quorvale-20270103-120000-5.mp4");
    EXPECT_FALSE(fs::exists(home_ / "nowhere"));
    std::ifstream kept(home_ / "quorvale-20270103-120000-3.mp4");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "take one");
    // Another extension is another name.
    EXPECT_EQ(claim_free_file_name(home_, "20270103-120000", ".png", error), home_ / "quorvale-20270103-120000.png");
    // A folder that is not there takes nothing, and says why.
    error.clear();
    EXPECT_FALSE(claim_free_file_name(home_ / "missing", "20270103-120000", ".mp4", error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace quorvale
