#include "support/program_lookup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "testkit/files.h"
#include "testkit/temp_dir.h"

namespace tarvelo::support {
namespace {

namespace fs = std::filesystem;

class ProgramLookup : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* dir : {"a", "b", "c"}) {
            fs::create_directory(tmp / dir);
        }
        make_program(tmp / "b" / "tool", 0755);
        make_program(tmp / "c" / "tool", 0755);
        make_program(tmp / "a" / "plain", 0644);
        make_program(tmp / "c" / "plain", 0755);
        fs::create_directory(tmp / "a" / "folder");
        make_program(tmp / "b" / "folder", 0755);
    }

    static void make_program(const fs::path& path, mode_t mode) {
        testkit::write_file(path, "#!/bin/sh\n");
        ::chmod(path.c_str(), mode);
    }

    std::string dirs(std::initializer_list<const char*> names) const {
        std::string path;
        for (const char* name : names) {
            path += (path.empty() ? "" : ":") + (tmp / name).string();
        }
        return path;
    }

    testkit::TempDir tmp;
};

TEST_F(ProgramLookup, FirstExecutableFileInPathOrderWins) {
    EXPECT_EQ(find_program("tool", dirs({"a", "b", "c"})), tmp / "b" / "tool");
    EXPECT_EQ(find_program("tool", dirs({"c", "b"})), tmp / "c" / "tool");
    // Files without an execute bit and folders of the same name are passed over.
    EXPECT_EQ(find_program("plain", dirs({"a", "c"})), tmp / "c" / "plain");
    EXPECT_EQ(find_program("folder", dirs({"a", "b"})), tmp / "b" / "folder");
    EXPECT_EQ(find_program("missing", dirs({"a", "b", "c"})), std::nullopt);
}

TEST_F(ProgramLookup, NeverSearchesTheCurrentFolder) {
    const fs::path old = fs::current_path();
    fs::current_path(tmp / "b");
    const std::string relative_entries[] = {"", ".", "b", "../b", ":", "::.", "./"};
    for (const auto& entries : relative_entries) {
        SCOPED_TRACE("PATH=" + entries);
        EXPECT_EQ(find_program("tool", entries), std::nullopt);
    }
    EXPECT_EQ(find_program("tool", ".::" + dirs({"c"})), tmp / "c" / "tool");
    fs::current_path(old);
}

TEST_F(ProgramLookup, NamesWithASlashAreNotLookedUp) {
    EXPECT_EQ(find_program("b/tool", tmp.path().string()), std::nullopt);
    EXPECT_EQ(find_program("", dirs({"b"})), std::nullopt);
}

TEST(ProgramLookupPath, UsesTheProcessPath) {
    EXPECT_EQ(find_program("sh"), find_program("sh", std::getenv("PATH")));
    EXPECT_TRUE(find_program("sh"));
}

}  // namespace
}  // namespace tarvelo::support
