/*
 * Checks the folder that holds the managed tools and the record of the last yt-dlp update inside
 * it. The folder's path comes from XDG_DATA_HOME or, without it, from HOME, and asking for the
 * folder or for the record's path also creates the folder. Both variables point into a temporary
 * home here, so the tests can remove or block parts of the path and look at the files directly.
 */
#include "core/tools/tools_dir.h"

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <system_error>

#include "testkit/files.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"

namespace tarvelo::core {
namespace {

// Seconds since the epoch with their fraction, as a double, so that it compares directly with the
// number in the record.
double now_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class ToolsDirTest : public ::testing::Test {
  protected:
    // Comes first because both environment values below are built from its path.
    testkit::TempDir home{"home"};
    testkit::ScopedEnv home_env{"HOME", home.path().string()};
    testkit::ScopedEnv data_env{"XDG_DATA_HOME", (home / "data").string()};
};

TEST_F(ToolsDirTest, IsMadeUnderTheDataFolderOnEveryCall) {
    const auto expected = home / "data" / "TarveloPro" / "tools";
    EXPECT_EQ(get_tools_dir(), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    // Taking the folder away between the calls shows that the second call makes it again rather
    // than relying on the first.
    std::filesystem::remove_all(home / "data");
    EXPECT_EQ(get_update_record_path(), expected / ".ytdlp_update.json");
    EXPECT_TRUE(std::filesystem::is_directory(expected));
}

TEST_F(ToolsDirTest, WithoutXdgDataHomeItLivesInTheHomeFolder) {
    const testkit::ScopedEnv unset("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(get_tools_dir(), home / ".local" / "share" / "TarveloPro" / "tools");
}

TEST_F(ToolsDirTest, AFolderThatCannotBeMadeIsRaised) {
    // A plain file where a parent folder belongs makes creating the tools folder impossible.
    testkit::write_file(home / "data", "a file in the way");
    EXPECT_THROW(get_tools_dir(), std::filesystem::filesystem_error);
    EXPECT_THROW(mark_ytdlp_updated(), std::filesystem::filesystem_error);
}

TEST_F(ToolsDirTest, TheStampIsOneLineWithTheShortestExactTime) {
    const double before = now_seconds();
    mark_ytdlp_updated();
    const double after = now_seconds();
    const std::string stamp = testkit::read_file(get_update_record_path());
    std::smatch match;
    // regex_match has to cover the whole text, so even a line end after the brace would fail here.
    ASSERT_TRUE(std::regex_match(stamp, match, std::regex(R"(\{"last_update": (\d+\.\d+)\})")))
        << stamp;
    const std::string number = match[1];
    double value = 0;
    std::from_chars(number.data(), number.data() + number.size(), value);
    EXPECT_GE(value, before);
    EXPECT_LE(value, after);
    // Shortest: no other text of fewer digits reads back to the same time.
    char shortest[64];
    // Without a format or precision, std::to_chars gives the shortest text that reads back to
    // exactly this double.
    const auto end = std::to_chars(shortest, shortest + sizeof shortest, value).ptr;
    EXPECT_EQ(number, std::string(shortest, end));
}

TEST_F(ToolsDirTest, EachStampReplacesTheLastAndAFailedWriteIsIgnored) {
    mark_ytdlp_updated();
    const auto first = testkit::read_file(get_update_record_path());
    mark_ytdlp_updated();
    const auto second = testkit::read_file(get_update_record_path());
    EXPECT_NE(first, second);
    // The first closing brace is also the last character, so nothing of the earlier stamp remains
    // behind it.
    EXPECT_EQ(second.find('}'), second.size() - 1);

    std::filesystem::remove(get_update_record_path());
    std::filesystem::create_directory(get_update_record_path());  // cannot be replaced
    EXPECT_NO_THROW(mark_ytdlp_updated());
    EXPECT_EQ(std::filesystem::directory_iterator(get_tools_dir())->path().filename(),
              ".ytdlp_update.json");
}

}  // namespace
}  // namespace tarvelo::core
