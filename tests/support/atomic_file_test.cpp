#include "support/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "testkit/files.h"
#include "testkit/temp_dir.h"

namespace tarvelo::support {
namespace {

namespace fs = std::filesystem;

TEST(AtomicFile, AStagedFileReplacesTheTargetWithTheModeAsked) {
    testkit::TempDir dir;
    testkit::write_file(dir / "yt-dlp", "old");
    testkit::write_file(dir / "staged", "new");
    replace_atomically(dir / "staged", dir / "yt-dlp", fs::perms(0755));
    EXPECT_EQ(testkit::read_file(dir / "yt-dlp"), "new");
    EXPECT_EQ(fs::status(dir / "yt-dlp").permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_FALSE(fs::exists(dir / "staged"));
}

TEST(AtomicFile, AFailedReplaceLeavesTheTargetAndTheStagedFile) {
    testkit::TempDir dir;
    fs::create_directories(dir / "target" / "inside");  // a full folder cannot be replaced
    testkit::write_file(dir / "staged", "new");
    EXPECT_THROW(replace_atomically(dir / "staged", dir / "target"), std::runtime_error);
    EXPECT_TRUE(fs::is_directory(dir / "target" / "inside"));
    EXPECT_EQ(testkit::read_file(dir / "staged"), "new");
    EXPECT_THROW(replace_atomically(dir / "missing", dir / "x"), std::runtime_error);
}

TEST(AtomicFile, AWholeRewriteKeepsTheOldFilesMode) {
    testkit::TempDir dir;
    testkit::write_file(dir / "settings.json", "{}");
    fs::permissions(dir / "settings.json", fs::perms(0600));
    write_file_atomically(dir / "settings.json", R"({"language": "es"})");
    EXPECT_EQ(testkit::read_file(dir / "settings.json"), R"({"language": "es"})");
    EXPECT_EQ(fs::status(dir / "settings.json").permissions() & fs::perms::all, fs::perms(0600));
    EXPECT_EQ(testkit::count_entries(dir.path()), 1u);
}

}  // namespace
}  // namespace tarvelo::support
