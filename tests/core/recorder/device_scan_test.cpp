/*
 * Checks the search for cameras and sound sources: the native listings answer first, and ffmpeg is
 * asked only when both of them throw. The fixture replaces each outside source with a function in
 * the options, and a script plays ffmpeg, steered by files that a test writes into a folder. Each
 * scan leaves a debug log, which many tests compare to see which path ran. Failures come back as
 * an error value in the result, not as an exception.
 */
#include "core/recorder/device_scan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>

#include "testkit/files.h"
#include "testkit/processes.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"

namespace tarvelo::core {
namespace {

namespace fs = std::filesystem;
using Devices = std::vector<CaptureDevice>;

const Devices CAMERAS = {{"Integrated Camera", "v4l2", "/dev/video0"}};
// The fallback test lets ffmpeg report only the first of these, so its result can be told from the
// native one.
const Devices SOURCES = {{"Monitor of Null Output", "pulse", "testsink.monitor"},
                         {"Yeti", "pulse", "alsa_input.usb"}};

// Has the shape of a listing function, so it can replace either native listing; its message must
// turn up in the log.
Devices fails() {
    throw std::runtime_error("no access");
}

// The order of the members matters: the folders need `dir`, the environment variable needs `fake`,
// and `options` holds functions that use the members above it.
class DeviceScanTest : public ::testing::Test {
  protected:
    testkit::TempDir dir;
    fs::path fake = make_dir(dir / "fake");
    fs::path logs = make_dir(dir / "data");
    testkit::ScopedEnv fake_env{"FAKE_FFMPEG_DIR", fake.string()};
    // Counts how often the path of ffmpeg was asked for. A count of 0 after a scan proves that the
    // fallback never began.
    int lookups = 0;
    DeviceScanOptions options = make_options();

    // Creates the folder and hands its path back, so that a member can be initialised with a
    // folder that already exists.
    static fs::path make_dir(const fs::path& path) {
        fs::create_directories(path);
        return path;
    }

    // The functions keep a pointer to the fixture and read its members when called, not now.
    // Calling this again gives fresh options without a test's earlier changes.
    DeviceScanOptions make_options() {
        DeviceScanOptions made;
        made.list_cameras = [] { return CAMERAS; };
        made.list_sound_sources = [] { return SOURCES; };
        made.ffmpeg_path = [this] {
            ++lookups;
            return (fs::path(TARVELO_TEST_SOURCE_DIR) / "fakes/fake_ffmpeg.sh").string();
        };
        made.log_dir = [this] { return logs; };
        return made;
    }

    // Both must fail, since a single failure does not lead to ffmpeg. The change is lost when
    // `options` is made anew, so it has to be repeated then.
    void native_fails() {
        options.list_cameras = fails;
        options.list_sound_sources = fails;
    }

    // The name decides the effect: "out." or "err." with a format sets what the script prints,
    // "code" its exit code and "mode" its behaviour. Files stay in place for later scans of the
    // same test.
    void given(const std::string& name, const std::string& content) {
        testkit::write_file(fake / name, content);
    }

    std::string log() const { return testkit::read_file(logs / "device_scan_debug.log"); }
    // Writes the command the way the log shows it. It asks for the ffmpeg path as well and so
    // raises `lookups`.
    std::string fake_cmd(const char* format) const {
        return "['" + options.ffmpeg_path() + "', '-hide_banner', '-sources', '" + format + "']";
    }
};

TEST_F(DeviceScanTest, NativeListingAnswersWithoutFfmpegAndIsLogged) {
    const auto result = list_capture_devices(options);
    EXPECT_EQ(result.video_devices, CAMERAS);
    EXPECT_EQ(result.audio_devices, SOURCES);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(lookups, 0);
    // The native path fills the same layout as a program run, with a placeholder for the command
    // and the devices as its output.
    EXPECT_EQ(log(),
              "cmd: <native enumeration: V4L2 nodes, PulseAudio or ALSA>\n"
              "returncode: 0\n"
              "--- stdout ---\n"
              "video=['Integrated Camera <v4l2:/dev/video0>']\n"
              "audio=['Monitor of Null Output <pulse:testsink.monitor>', "
              "'Yeti <pulse:alsa_input.usb>']\n"
              "--- stderr ---\n"
              "\n");
}

TEST_F(DeviceScanTest, OneFailedKindIsEmptyWithoutFallback) {
    // The sound sources still answer, so the scan counts as a success with no cameras. The reason
    // is found only in the log.
    options.list_cameras = fails;
    auto result = list_capture_devices(options);
    EXPECT_EQ(result.video_devices, Devices{});
    EXPECT_EQ(result.audio_devices, SOURCES);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(lookups, 0);
    EXPECT_NE(log().find("video=[]\n"), std::string::npos);
    EXPECT_NE(log().find("--- stderr ---\nvideo listing failed: std::runtime_error: no access\n"),
              std::string::npos);

    // Two empty lists without an exception are a valid answer and must not start the fallback
    // either.
    options = make_options();
    options.list_cameras = [] { return Devices{}; };
    options.list_sound_sources = [] { return Devices{}; };
    result = list_capture_devices(options);
    EXPECT_FALSE(result.error);  // nothing plugged in is not a failure
    EXPECT_TRUE(result.video_devices.empty() && result.audio_devices.empty());
    EXPECT_EQ(lookups, 0);
}

TEST_F(DeviceScanTest, FallbackAsksFfmpegForBothKinds) {
    native_fails();
    // In a line of ffmpeg's listing, the text after the star becomes the device's id and the text
    // in square brackets its name.
    given("out.v4l2",
          "Auto-detected sources for video4linux2,v4l2:\n* /dev/video0 [Integrated Camera] "
          "(none)\n");
    given("out.pulse",
          "Auto-detected sources for pulse:\n* testsink.monitor [Monitor of Null Output] "
          "(none)\n");
    const auto result = list_capture_devices(options);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.video_devices, CAMERAS);
    EXPECT_EQ(result.audio_devices, (Devices{SOURCES[0]}));
    // The note on the native failure comes first, then one block for each ffmpeg run, cameras
    // before sound.
    EXPECT_EQ(log(),
              "note: native enumeration (V4L2, PulseAudio, ALSA) failed first with "
              "std::runtime_error: no access - falling back to the ffmpeg-based scan below. It "
              "working does not fix why the native path failed; that path reads /dev/video* and "
              "asks PulseAudio through pactl (package pulseaudio-utils), else /proc/asound.\n"
              "cmd: " +
                  fake_cmd("v4l2") +
                  "\n"
                  "returncode: 0\n"
                  "--- stdout ---\n"
                  "Auto-detected sources for video4linux2,v4l2:\n* /dev/video0 [Integrated Camera] "
                  "(none)\n\n"
                  "--- stderr ---\n\n"
                  "cmd: " +
                  fake_cmd("pulse") +
                  "\n"
                  "returncode: 0\n"
                  "--- stdout ---\n"
                  "Auto-detected sources for pulse:\n* testsink.monitor [Monitor of Null Output] "
                  "(none)\n\n"
                  "--- stderr ---\n\n");
}

TEST_F(DeviceScanTest, FallbackThatListedNothingTellsRanFromFailed) {
    native_fails();
    given("out.pulse", "Auto-detected sources for pulse:\n");
    given("err.pulse", "Cannot list sources: Generic error in an external library\n");
    given("err.v4l2", "Unknown input format: 'v4l2'\n");
    // Applies to both runs, and stays in force for the second scan below.
    given("code", "1");
    auto result = list_capture_devices(options);
    EXPECT_EQ(result.error, ScanError::scan_failed);

    // The camera listing now prints its heading and no error text. That is enough to count as a
    // listing that ran, although the exit code is still 1.
    given("out.v4l2", "Auto-detected sources for video4linux2,v4l2:\n");
    fs::remove(fake / "err.v4l2");
    result = list_capture_devices(options);
    EXPECT_FALSE(result.error);  // the camera listing ran and found none
    EXPECT_TRUE(result.video_devices.empty() && result.audio_devices.empty());
    EXPECT_NE(log().find("returncode: 1\n"), std::string::npos);
}

TEST_F(DeviceScanTest, FailuresOfFfmpegBecomeReasonsAndLeaveNoChild) {
    native_fails();
    options.ffmpeg_path = [] { return std::string("/nonexistent/ffmpeg"); };
    auto result = list_capture_devices(options);
    EXPECT_EQ(result.error, ScanError::ffmpeg_not_found);
    // Kept as a copy, because the checks below look at both the start and the end of the same log.
    const std::string missing = log();
    EXPECT_EQ(missing.substr(0, 6), "note: ");
    EXPECT_NE(missing.find("\ncmd: ['/nonexistent/ffmpeg', '-hide_banner', '-sources', 'v4l2']\n"
                           "returncode: None\n"
                           "exception: tarvelo::support::ProgramNotFound: "),
              std::string::npos);
    EXPECT_TRUE(missing.ends_with("\n--- stdout ---\n\n--- stderr ---\n\n"));

    // The new options have working native listings again, so these must be made to fail once more.
    options = make_options();
    native_fails();
    // The script hangs on purpose; a short limit keeps the test quick.
    options.time_limit = std::chrono::milliseconds(300);
    given("mode", "hang");
    result = list_capture_devices(options);
    EXPECT_EQ(result.error, ScanError::scan_timeout);
    // After a timeout the child must be ended and also waited for, since a zombie would still be
    // listed as a child of this process.
    EXPECT_TRUE(testkit::children_of(::getpid()).empty());
    EXPECT_NE(log().find("returncode: None\nexception: timeout: "), std::string::npos);

    // The path exists, so this is a failed scan and not a missing ffmpeg.
    options.ffmpeg_path = [] { return std::string("/"); };  // a folder cannot be started
    result = list_capture_devices(options);
    EXPECT_EQ(result.error, ScanError::scan_failed);
    EXPECT_TRUE(result.video_devices.empty() && result.audio_devices.empty());
}

TEST_F(DeviceScanTest, AThrowingLookupIsAFailedScanNotAnException) {
    native_fails();
    // The return type is written out because a body that only throws would make the lambda return
    // void.
    options.ffmpeg_path = []() -> std::string {
        throw fs::filesystem_error("Cannot make the tools folder", std::error_code());
    };
    // Declared outside the macro, since the statement inside it has a scope of its own.
    DeviceScanResult result;
    EXPECT_NO_THROW(result = list_capture_devices(options));
    EXPECT_EQ(result.error, ScanError::scan_failed);
    EXPECT_NE(log().find("Cannot make the tools folder"), std::string::npos);
}

TEST_F(DeviceScanTest, AnUnwritableLogChangesNothing) {
    // With a plain file in place of the folder, no log can be created below it. The devices must
    // come back all the same.
    testkit::write_file(dir / "blocker", "a file where the folder should be");
    options.log_dir = [this] { return dir / "blocker"; };
    auto result = list_capture_devices(options);
    EXPECT_EQ(result.audio_devices, SOURCES);
    // Here even asking for the folder throws, which must not reach the caller or set an error.
    options.log_dir = []() -> fs::path { throw std::runtime_error("no data folder"); };
    result = list_capture_devices(options);
    EXPECT_EQ(result.video_devices, CAMERAS);
    EXPECT_FALSE(result.error);
}

TEST_F(DeviceScanTest, LaterScansCarryLargerSequenceNumbers) {
    // The first scan succeeds natively and the second fails in the fallback, yet both take a
    // number. Numbers start above 0, and a caller can tell the later of two results by the larger
    // one.
    const auto first = list_capture_devices(options);
    native_fails();
    options.ffmpeg_path = [] { return std::string("/nonexistent/ffmpeg"); };
    const auto second = list_capture_devices(options);
    EXPECT_GT(second.sequence, first.sequence);
    EXPECT_GT(first.sequence, 0u);
}

}  // namespace
}  // namespace tarvelo::core
