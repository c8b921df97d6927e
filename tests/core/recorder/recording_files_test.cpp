/*
 * Checks how recordings are named and how their names are claimed on disk. timestamped_filename
 * only builds text from a given time, while new_recording_path reads the folder from the settings
 * and leaves an empty file there, which keeps the next call off that name. The fixture points HOME
 * and the settings file into a temporary directory, so the user's own folders stay out of it.
 */
#include "core/recorder/recording_files.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>

#include "core/settings.h"
#include "testkit/files.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"

namespace tarvelo::core {
namespace {

namespace fs = std::filesystem;
using testkit::ScopedEnv;

TEST(RecordingFilesTest, NameIsPrefixLocalTimeAndExtension) {
    // POSIX counts this offset westward, hence the plus sign; tzset() makes the C library take up
    // the new value before the conversion.
    ScopedEnv tz("TZ", "UTC+3");  // three hours behind UTC
    ::tzset();
    // 2024-02-29 01:02:03 UTC is the evening before in UTC-3.
    const auto when = std::chrono::system_clock::from_time_t(1709168523);
    EXPECT_EQ(timestamped_filename("screen", "mp4", when), "screen_20240228_220203.mp4");
    EXPECT_EQ(timestamped_filename("audio", "m4a", when), "audio_20240228_220203.m4a");
}

class NewRecordingPathTest : public ::testing::Test {
  protected:
    // Must stay the first member: the ones below take their paths from it, and it is destroyed
    // after them.
    testkit::TempDir home;
    ScopedEnv home_env{"HOME", home.path().string()};
    ScopedEnv config_env{"XDG_CONFIG_HOME", std::nullopt};
    Settings settings{home / "settings.json"};
};

TEST_F(NewRecordingPathTest, NamesMadeInOneSecondNeverMeet) {
    settings.set("recordings_dir", (home / "rec").string());
    std::vector<fs::path> paths;
    for (int i = 0; i < 3; ++i) {
        paths.push_back(new_recording_path(settings, "audio", "m4a"));
    }
    const std::regex form(R"(audio_\d{8}_\d{6}(_\d+)?\.m4a)");
    for (const auto& path : paths) {
        EXPECT_EQ(path.parent_path(), home / "rec");
        EXPECT_TRUE(std::regex_match(path.filename().string(), form)) << path;
        EXPECT_TRUE(fs::exists(path));
        // The empty file is the reservation itself, in a folder this test never creates.
        EXPECT_EQ(fs::file_size(path), 0u);
    }
    EXPECT_NE(paths[0], paths[1]);
    EXPECT_NE(paths[1], paths[2]);
    EXPECT_NE(paths[0], paths[2]);
    // Within one second the later ones carry a number, and the prefix still leads.
    const std::string first = paths[0].stem().string();
    // The three calls may straddle a second. Then the last name has another time and needs no
    // number, so the suffix is checked only when the stems agree.
    if (paths[2].stem().string().starts_with(first)) {
        EXPECT_EQ(paths[2].stem().string(), first + "_3");
    }
}

TEST_F(NewRecordingPathTest, AnExistingRecordingIsNeverTakenOver) {
    settings.set("recordings_dir", (home / "rec").string());
    const fs::path first = new_recording_path(settings, "screen", "mp4");
    // Fills the reserved file, so that a second call which reused or truncated it would show in
    // the text read back.
    testkit::write_file(first, "a finished recording");
    const fs::path second = new_recording_path(settings, "screen", "mp4");
    EXPECT_NE(second, first);
    EXPECT_EQ(testkit::read_file(first), "a finished recording");
}

TEST_F(NewRecordingPathTest, AChangedFolderSettingTakesEffectWithTheNextName) {
    settings.set("recordings_dir", (home / "one").string());
    EXPECT_EQ(new_recording_path(settings, "webcam", "mp4").parent_path(), home / "one");
    settings.set("recordings_dir", (home / "two").string());
    EXPECT_EQ(new_recording_path(settings, "webcam", "mp4").parent_path(), home / "two");
}

}  // namespace
}  // namespace tarvelo::core
