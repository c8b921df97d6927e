/*
 * Exercises the extraction of named tools from a tar.xz archive into temporary files. A test fills
 * a staging folder through the add methods, which also note the member names, and pack() hands
 * those names to the real tar. extract_members then reads the result, and the test looks both at
 * what it returned and at what lies in the target folder, so left-over files are noticed too. The
 * junk and cut-off cases overwrite the archive's bytes directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/tools/archive_members.h"
#include "core/tools/deps_fixture.h"
#include "support/child.h"
#include "testkit/files.h"
#include "testkit/temp_dir.h"

namespace tarvelo::core {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The most bytes one member may unpack to; a file of exactly this size is not among the cases.
constexpr std::uint64_t CAP = 4096;
const std::vector<std::string> TOOLS = {"ffmpeg", "ffprobe"};

// Builds archives with the real tar, member by member in the order given.
class ArchiveTest : public ::testing::Test {
  protected:
    // The file lands in staging, but just the recorded name puts it into the archive. The order of
    // the calls is thus the order of the members.
    void add_file(const std::string& member, const std::string& content) {
        std::filesystem::create_directories((staging / member).parent_path());
        testkit::write_file(staging / member, content);
        members.push_back(member);
    }

    void add_symlink(const std::string& member, const std::string& to) {
        std::filesystem::create_directories((staging / member).parent_path());
        std::filesystem::create_symlink(to, staging / member);
        members.push_back(member);
    }

    // extra_args go before the member names (e.g. a --transform).
    std::filesystem::path pack(std::vector<std::string> extra_args = {}) {
        support::ChildOptions options;
        // -C makes the member names relative to staging, and -P keeps tar from stripping a leading
        // "/" or "../", which the test of outside paths relies on.
        options.argv = {"tar", "-cJf", archive.string(), "-C", staging.path().string(), "-P"};
        options.argv.insert(options.argv.end(), extra_args.begin(), extra_args.end());
        options.argv.insert(options.argv.end(), members.begin(), members.end());
        const auto result = support::run(options);
        // A fatal assertion cannot be used in a function that returns a value, so a failing tar is
        // reported and the test goes on.
        EXPECT_TRUE(result.exit.succeeded()) << result.err;
        return archive;
    }

    // The map is sorted by name, so the expected lists are alphabetical whatever the order in the
    // archive.
    std::vector<std::string> extracted_names(const std::map<std::string, TempPath>& found) {
        std::vector<std::string> names;
        for (const auto& [name, file] : found) {
            names.push_back(name);
        }
        return names;
    }

    testkit::TempDir staging{"staging"};
    testkit::TempDir tools{"tools"};
    testkit::TempDir work{"work"};
    // Built from `work`, which must therefore be declared before it.
    std::filesystem::path archive = work / "ffmpeg.tar.xz";
    std::vector<std::string> members;
};

TEST_F(ArchiveTest, ToolsAreFoundAtAnyDepthAmongJunkAndLandInTemporaryFiles) {
    add_file("ffmpeg-master-latest-linux64-gpl/LICENSE.txt", "GPL");
    add_file("ffmpeg-master-latest-linux64-gpl/bin/ffmpeg", "FFMPEG");
    add_file("ffmpeg-master-latest-linux64-gpl/doc/ffmpeg.html", "<html>");
    add_file("ffmpeg-master-latest-linux64-gpl/bin/ffplay", "FFPLAY");
    add_file("ffprobe", "FFPROBE");
    const auto found = extract_members(pack(), tools.path(), TOOLS, CAP);
    ASSERT_THAT(extracted_names(found), ElementsAre("ffmpeg", "ffprobe"));
    EXPECT_EQ(testkit::read_file(found.at("ffmpeg").path()), "FFMPEG");
    EXPECT_EQ(testkit::read_file(found.at("ffprobe").path()), "FFPROBE");
    // Nothing under a final name, and no folder of the archive, until installed.
    EXPECT_EQ(test::names_in(tools.path()).size(), 2u);
    // The two files counted above have other names: putting a tool under its final name is left to
    // a later step.
    EXPECT_FALSE(std::filesystem::exists(tools / "ffmpeg"));
}

TEST_F(ArchiveTest, NamesMatchExactlyIncludingLetterCase) {
    add_file("bin/FFmpeg", "wrong case");
    add_file("bin/FFPROBE", "wrong case");
    add_file("bin/ffmpeg.exe", "windows");
    add_file("bin/ffmpeg-static", "longer");
    // The base name here is "readme"; a folder on the way that bears a tool's name must not match.
    add_file("bin/ffmpeg/readme", "a folder named ffmpeg");
    const auto found = extract_members(pack(), tools.path(), TOOLS, CAP);
    EXPECT_THAT(extracted_names(found), IsEmpty());
    EXPECT_THAT(test::names_in(tools.path()), IsEmpty());
}

TEST_F(ArchiveTest, LinksAreNeverRestored) {
    add_symlink("bin/ffmpeg", "/bin/sh");
    add_file("real/ffprobe", "FFPROBE");
    // Both names share one file, and tar stores the content with the first it meets.
    // "real/ffprobe" was added first, so "ffmpeg" becomes the link and the content stays with a
    // regular member that can be extracted.
    std::filesystem::create_hard_link(staging / "real/ffprobe", staging / "ffmpeg");
    members.push_back("ffmpeg");  // stored by tar as a hard link to real/ffprobe
    const auto found = extract_members(pack(), tools.path(), TOOLS, CAP);
    EXPECT_THAT(extracted_names(found), ElementsAre("ffprobe"));
    EXPECT_EQ(testkit::read_file(found.at("ffprobe").path()), "FFPROBE");
}

TEST_F(ArchiveTest, PathsOutsideTheFolderAreReducedToTheBaseName) {
    add_file("bin/ffmpeg", "FFMPEG");
    // Two levels down, so that a path climbing out by "../../" would still end inside `tools`,
    // where the checks below can see it.
    const auto folder = tools / "a" / "b";
    std::filesystem::create_directories(folder);
    // The transform turns "bin/ffmpeg" into "../../bin/ffmpeg". Followed literally from a/b it
    // would create tools/bin, yet the listing must show "a" alone.
    const auto found = extract_members(pack({"--transform=s,^,../../,"}), folder, TOOLS, CAP);
    ASSERT_THAT(extracted_names(found), ElementsAre("ffmpeg"));
    EXPECT_EQ(found.at("ffmpeg").path().parent_path(), folder);
    EXPECT_THAT(test::names_in(tools.path()), ElementsAre("a"));
    EXPECT_THAT(test::names_in(tools / "a"), ElementsAre("b"));
}

TEST_F(ArchiveTest, TheLastOfSeveralMembersWithOneNameWins) {
    add_file("old/bin/ffmpeg", "OLD");
    add_file("new/bin/ffmpeg", "NEW");
    const auto found = extract_members(pack(), tools.path(), TOOLS, CAP);
    EXPECT_EQ(testkit::read_file(found.at("ffmpeg").path()), "NEW");
    // The temporary file of the older member must be gone as well, not merely missing from the
    // result.
    EXPECT_EQ(test::names_in(tools.path()).size(), 1u);
}

TEST_F(ArchiveTest, AMemberLargerThanTheCapFailsAndLeavesNothing) {
    add_file("bin/ffprobe", "FFPROBE");
    // One byte over the limit, and placed second: ffprobe has been unpacked by then, so the empty
    // folder at the end shows that finished files are removed too.
    add_file("bin/ffmpeg", std::string(CAP + 1, 'x'));
    try {
        extract_members(pack(), tools.path(), TOOLS, CAP);
        FAIL() << "an oversized member was accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr("ffmpeg is larger than 4096 bytes"));
    }
    EXPECT_THAT(test::names_in(tools.path()), IsEmpty());
}

TEST_F(ArchiveTest, WhatIsNoTarXzFailsWithTheReadersReason) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    for (const auto& row : {Case{"html page", "<html>Not Found</html>"}, Case{"empty", ""}}) {
        SCOPED_TRACE(row.name);
        // Replaces the archive without calling pack(). An empty file must fail like any other junk
        // and not pass for an archive without members.
        testkit::write_file(archive, row.bytes);
        try {
            extract_members(archive, tools.path(), TOOLS, CAP);
            FAIL() << "junk was read as an archive";
        } catch (const std::runtime_error& error) {
            EXPECT_THAT(error.what(), HasSubstr("The archive cannot be read: "));
        }
    }
    EXPECT_THAT(test::names_in(tools.path()), IsEmpty());
}

TEST_F(ArchiveTest, ACutOffArchiveFailsAndLeavesNothing) {
    // 3000 bytes stay under the cap of 4096, so the failure comes from the cut and not from the
    // size.
    add_file("bin/ffmpeg", test::pattern_bytes(3000));
    pack();
    const auto whole = testkit::read_file(archive);
    // Half of the bytes keeps a valid beginning, so the reader can recognise the format and has to
    // notice the missing end.
    testkit::write_file(archive, whole.substr(0, whole.size() / 2));
    EXPECT_THROW(extract_members(archive, tools.path(), TOOLS, CAP), std::runtime_error);
    EXPECT_THAT(test::names_in(tools.path()), IsEmpty());
}

}  // namespace
}  // namespace tarvelo::core
