/*
 * Exercises the lookups for the data, download and recordings folders against a throwaway home
 * directory. The fixture points HOME there and gives the XDG variables no value, so each test
 * starts from the defaults and then overrides one source: an environment variable, the user-dirs
 * file or a setting. Most checks come in pairs, first the path returned and then whether the
 * folder exists on disk, because the lookups create folders as well as name them.
 */
#include "core/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/settings.h"
#include "platform/folders.h"
#include "testkit/files.h"
#include "testkit/scoped_env.h"

namespace tarvelo::core {
namespace {

using testkit::ScopedEnv;

class FoldersTest : public ::testing::Test {
  protected:
    // Must stay the first member: home_env reads home.path() while it is being built, and members
    // are built in the order of their declaration.
    platform::TempDir home;
    ScopedEnv home_env{"HOME", home.path().string()};
    ScopedEnv data_env{"XDG_DATA_HOME", std::nullopt};
    ScopedEnv config_env{"XDG_CONFIG_HOME", std::nullopt};
};

TEST_F(FoldersTest, DataFolderIsMadePrivateUnderXdgDataHomeOrItsDefault) {
    const auto fallback = get_data_dir();
    EXPECT_EQ(fallback, home.path() / ".local/share/TarveloPro");
    EXPECT_TRUE(std::filesystem::is_directory(fallback));

    // Overrides the fixture's empty value for the rest of this test.
    ScopedEnv data("XDG_DATA_HOME", (home.path() / "data").string());
    const auto dir = get_data_dir();
    EXPECT_EQ(dir, home.path() / "data/TarveloPro");
    struct stat info {};
    ASSERT_EQ(::stat(dir.c_str(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: full access for the owner and
    // none for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Deleting the folder and asking again shows that a later call creates it anew, rather than
    // handing back a remembered path.
    std::filesystem::remove_all(dir);
    EXPECT_EQ(get_data_dir(), dir);
    EXPECT_TRUE(std::filesystem::is_directory(dir));
}

TEST_F(FoldersTest, DataFolderThatCannotBeMadeFails) {
    // A plain file as the parent makes creating a folder below it fail whatever rights the test
    // runs with.
    testkit::write_file(home.path() / "blocker", "a file in the way");
    ScopedEnv data("XDG_DATA_HOME", (home.path() / "blocker").string());
    EXPECT_THROW(get_data_dir(), std::filesystem::filesystem_error);
}

TEST_F(FoldersTest, DownloadFolderFollowsTheUserDirsFile) {
    // Null means no user-dirs file at all. An entry that names the home folder itself, or a
    // relative path, is passed over in favour of Downloads.
    const std::pair<const char*, std::filesystem::path> cases[] = {
        {nullptr, home.path() / "Downloads/TarveloPro"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n", home.path() / "Descargas/TarveloPro"},
        {"# comment\nXDG_DOWNLOAD_DIR=\"$HOME/\"\n", home.path() / "Downloads/TarveloPro"},
        {"XDG_DOWNLOAD_DIR=\"relative\"\n", home.path() / "Downloads/TarveloPro"},
    };
    for (const auto& [user_dirs, expected] : cases) {
        SCOPED_TRACE(user_dirs ? user_dirs : "no user-dirs file");
        // Clears the file of the previous row, so that the null row and every later one see just
        // their own content.
        std::filesystem::remove_all(home.path() / ".config");
        if (user_dirs != nullptr) {
            std::filesystem::create_directories(home.path() / ".config");
            testkit::write_file(home.path() / ".config/user-dirs.dirs", user_dirs);
        }
        EXPECT_EQ(get_default_download_dir().lexically_normal(), expected.lexically_normal());
        EXPECT_TRUE(std::filesystem::is_directory(expected));
    }
}

// Every reader of the download folder: an unset or empty setting means the default.
TEST_F(FoldersTest, DownloadFolderIsTheSettingOrTheDefaultWhenUnsetOrEmpty) {
    Settings settings(home.path() / "settings.json");
    const auto fallback = home.path() / "Downloads/TarveloPro";
    EXPECT_EQ(get_download_dir(settings), fallback);
    const std::pair<std::string, std::filesystem::path> cases[] = {
        {"", fallback},
        {"/somewhere/Mis v\u00eddeos", "/somewhere/Mis v\u00eddeos"},
    };
    for (const auto& [chosen, expected] : cases) {
        SCOPED_TRACE(chosen);
        settings.set("download_folder", chosen);
        EXPECT_EQ(get_download_dir(settings), expected);
    }
    // The default is checked on disk as well; the chosen path is compared as a path alone.
    EXPECT_TRUE(std::filesystem::is_directory(fallback));
}

TEST_F(FoldersTest, RecordingsFolderFallsBackSilentlyWhenTheChoiceCannotBeMade) {
    Settings settings(home.path() / "settings.json");
    const auto fallback = home.path() / "Downloads/TarveloPro/Recordings";
    EXPECT_EQ(get_recordings_dir(settings), fallback);

    testkit::write_file(home.path() / "a-file", "x");
    // No folder can be created under /proc, not even by root, so the second row forces the
    // fallback.
    const std::pair<const char*, std::filesystem::path> cases[] = {
        {"", fallback},
        {"/proc/no-such-drive/Recordings", fallback},
    };
    for (const auto& [chosen, expected] : cases) {
        SCOPED_TRACE(chosen);
        settings.set("recordings_dir", chosen);
        EXPECT_EQ(get_recordings_dir(settings), expected);
        // The fallback leaves the stored choice as it was, so the setting still holds what the
        // user picked.
        EXPECT_EQ(settings.get("recordings_dir"), chosen);
    }
    // Here the path exists but is a plain file, which cannot serve as the folder either.
    settings.set("recordings_dir", (home.path() / "a-file").string());
    EXPECT_EQ(get_recordings_dir(settings), fallback);

    const auto chosen = home.path() / "Mis grabaciones";
    settings.set("recordings_dir", chosen.string());
    EXPECT_EQ(get_recordings_dir(settings), chosen);
    EXPECT_TRUE(std::filesystem::is_directory(chosen));
}

}  // namespace
}  // namespace tarvelo::core
