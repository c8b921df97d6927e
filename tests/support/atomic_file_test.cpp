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

// settings.json and history.json may be links into a synced folder: a rewrite must
// reach the target and leave the link a link.
TEST(AtomicFile, ALinkedFileIsRewrittenInItsTargetsFolderAndStaysALink) {
    struct Case {
        const char* name;
        fs::path link_target;  // as written in the link
        fs::path target;       // the file it names in the end
    };
    testkit::TempDir dir;
    fs::create_directories(dir / "synced");
    const Case cases[] = {
        {"absolute", dir / "synced" / "a.json", dir / "synced" / "a.json"},
        {"relative", fs::path("synced") / "b.json", dir / "synced" / "b.json"},
        {"a chain of two", dir / "synced" / "hop", dir / "synced" / "c.json"},
        {"to a file not there yet", dir / "synced" / "d.json", dir / "synced" / "d.json"},
    };
    fs::create_symlink("c.json", dir / "synced" / "hop");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) != "to a file not there yet") {
            testkit::write_file(c.target, "old");
        }
        fs::remove(dir / "settings.json");
        fs::create_symlink(c.link_target, dir / "settings.json");
        write_file_atomically(dir / "settings.json", "new");
        EXPECT_TRUE(fs::is_symlink(dir / "settings.json"));
        EXPECT_EQ(fs::read_symlink(dir / "settings.json"), c.link_target);
        EXPECT_EQ(testkit::read_file(c.target), "new");
    }
    EXPECT_TRUE(fs::is_symlink(dir / "synced" / "hop"));
    // No temporary file is left in either folder.
    EXPECT_EQ(testkit::count_entries(dir.path()), 2u);
    EXPECT_EQ(testkit::count_entries(dir / "synced"), 5u);

    // A damaged linked file is kept aside in its own folder; the link stays.
    const auto aside = keep_aside(dir / "settings.json");
    EXPECT_EQ(aside.parent_path(), dir / "synced");
    EXPECT_TRUE(fs::is_symlink(dir / "settings.json"));
}

}  // namespace
}  // namespace tarvelo::support
