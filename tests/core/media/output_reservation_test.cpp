/*
 * Checks how an output name is claimed before a tool runs and what remains afterwards. Reserving
 * tries the names for rising numbers until one is free and creates two files: a placeholder under
 * that name and a hidden one for the tool to write. Then either commit moves the written file into
 * place, or discard or the destructor removes both. The folder listing at the end of a test shows
 * which of these happened.
 */
#include "core/media/output_reservation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/media/clips.h"
#include "core/media/conversion.h"
#include "core/media/gif_generation.h"
#include "testkit/files.h"
#include "testkit/temp_dir.h"

namespace tarvelo::core::media {
namespace {

namespace fs = std::filesystem;
using ::tarvelo::testing::names_in;

class Reservation : public ::testing::Test {
  protected:
    // The callback gives the name for try n; the reservation decides how far to count.
    ReservedOutput converted(const std::string& base, const std::string& format) {
        return ReservedOutput::reserve(dir.path(),
                                       [&](int n) { return converted_name(base, format, n); });
    }

    testkit::TempDir dir{"tarvelo-out"};
};

TEST_F(Reservation, TheFirstFreeNameIsTakenWithoutTouchingOthers) {
    struct Case {
        std::vector<std::string> present;
        std::string expected;
    };
    // The lowest free number wins: with the plain name and _2 present, the gap at _1 is filled.
    const Case cases[] = {
        {{}, "clip_converted.mp4"},
        {{"clip_converted.mp4"}, "clip_converted_1.mp4"},
        {{"clip_converted.mp4", "clip_converted_1.mp4"}, "clip_converted_2.mp4"},
        {{"clip_converted.mp4", "clip_converted_2.mp4"}, "clip_converted_1.mp4"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.expected);
        // A new folder for each row keeps one row's files from taking the next row's names.
        testkit::TempDir folder{"tarvelo-names"};
        for (const auto& name : row.present) {
            testkit::write_file(folder / name, "user data");
        }
        auto output = ReservedOutput::reserve(
            folder.path(), [](int n) { return converted_name("clip", "mp4", n); });
        EXPECT_EQ(output.path(), folder / row.expected);
        for (const auto& name : row.present) {
            EXPECT_EQ(testkit::read_file(folder / name), "user data");
        }
    }
    // An empty file counts as taken too, and the number goes before the last extension.
    testkit::write_file(dir / "my.clip.gif", "");
    auto gif = ReservedOutput::reserve(dir.path(), [](int n) { return gif_name("my.clip", n); });
    EXPECT_EQ(gif.path(), dir / "my.clip_1.gif");
}

// The directory takes the plain name and the link takes _1, so _2 is the first free one.
TEST_F(Reservation, FoldersAndLinksOfTheNameCountAsTaken) {
    fs::create_directory(dir / "clip_converted.mp4");
    // A dangling link: following it would create a file wherever it points.
    fs::create_symlink(dir / "elsewhere.mp4", dir / "clip_converted_1.mp4");
    auto output = converted("clip", "mp4");
    EXPECT_EQ(output.path(), dir / "clip_converted_2.mp4");
    EXPECT_FALSE(fs::exists(dir / "elsewhere.mp4"));
}

TEST_F(Reservation, TheToolWritesAHiddenFileOfTheSameType) {
    auto output = converted("clip", "webm");
    EXPECT_EQ(output.temporary().parent_path(), dir.path());
    // ffmpeg picks the container from the extension, so the hidden file needs the final one.
    EXPECT_EQ(output.temporary().extension(), ".webm");
    EXPECT_EQ(output.temporary().filename().string().front(), '.');
    EXPECT_TRUE(fs::exists(output.path()));
    EXPECT_TRUE(fs::exists(output.temporary()));
}

TEST_F(Reservation, CommitPutsTheWrittenFileInPlace) {
    auto output = converted("clip", "mp4");
    // The tool's writing has to come before commit, which refuses an empty file.
    testkit::write_file(output.temporary(), "converted bytes");
    output.commit();
    output.discard();  // after a commit: nothing to remove
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"clip_converted.mp4"});
    EXPECT_EQ(testkit::read_file(dir / "clip_converted.mp4"), "converted bytes");
}

// An empty file and a missing one are both failures. After the throw, the end of each scope also
// clears the placeholder, so the second block gets the same name again.
TEST_F(Reservation, NothingWrittenIsNoSuccessAndLeavesNothing) {
    {
        auto output = converted("clip", "mp4");
        EXPECT_THROW(output.commit(), std::runtime_error);  // left empty
    }
    {
        auto output = converted("clip", "mp4");
        fs::remove(output.temporary());
        EXPECT_THROW(output.commit(), std::runtime_error);
    }
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST_F(Reservation, AnAbandonedRunLeavesNothing) {
    {
        auto output = converted("clip", "mp4");
        testkit::write_file(output.temporary(), "half a file");
        // Cleaning up passes to the new object; the moved-from one is destroyed as well and must
        // cope with having nothing to remove.
        auto moved = std::move(output);
    }
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST_F(Reservation, AFolderThatCannotTakeAFileIsASentence) {
    try {
        ReservedOutput::reserve(dir / "gone", [](int n) { return gif_name("clip", n); });
        FAIL() << "reserved in a missing folder";
    } catch (const std::runtime_error& error) {
        // The message names the full path that was tried, so the user sees which folder is at
        // fault.
        EXPECT_NE(std::string(error.what()).find((dir / "gone" / "clip.gif").string()),
                  std::string::npos);
    }
    // An empty folder is refused, not read as the current directory.
    EXPECT_THROW(ReservedOutput::reserve("", [](int n) { return gif_name("clip", n); }),
                 std::runtime_error);
}

}  // namespace
}  // namespace tarvelo::core::media
