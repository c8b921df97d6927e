#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "core/recorder/capture_commands.h"
#include "core/recorder/device_scan.h"
#include "core/recorder/native_devices.h"
#include "core/recorder/recording_fixture.h"
#include "support/child.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"

namespace tarvelo::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::probe_media;
using testing::TaskReports;

// A PulseAudio server of the test's own, with one null sink whose monitor is a source.
// Clients find it through XDG_RUNTIME_DIR, which the fixture points at its folder.
class SoundServerTest : public ::testing::Test {
  protected:
    SoundServerTest() {
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        support::ChildOptions options;
        options.argv = {"pulseaudio",
                        "--daemonize=no",
                        "--exit-idle-time=-1",
                        "--disallow-exit",
                        "-n",
                        "--load=module-native-protocol-unix",
                        "--load=module-null-sink sink_name=testsink"};
        try {
            server.emplace(support::Child::spawn(options));
        } catch (const support::SpawnError&) {
            return;  // no PulseAudio here: the tests fall back to lavfi
        }
        running = testkit::wait_until([] {
            support::ChildOptions info;
            info.argv = {"pactl", "info"};
            try {
                return support::run(info).exit.succeeded();
            } catch (const support::SpawnError&) {
                return false;
            }
        });
    }

    testkit::TempDir dir;
    fs::path runtime = dir / "runtime";
    testkit::ScopedEnv home_env{"HOME", dir.path().string()};
    testkit::ScopedEnv runtime_env{"XDG_RUNTIME_DIR", runtime.string()};
    std::optional<support::Child> server;
    bool running = false;
};

const CaptureDevice MONITOR{"Monitor of Null Output", "pulse", "testsink.monitor"};

TEST_F(SoundServerTest, TheSinkMonitorIsListedNativelyAndByFfmpeg) {
    if (!running) {
        GTEST_SKIP() << "no PulseAudio server could start here";
    }
    const auto native = list_sound_sources();
    EXPECT_NE(std::find(native.begin(), native.end(), MONITOR), native.end());

    DeviceScanOptions options = DeviceScanOptions::of_this_machine();
    options.list_cameras = []() -> std::vector<CaptureDevice> { throw std::runtime_error("x"); };
    options.list_sound_sources = options.list_cameras;
    options.ffmpeg_path = [] { return std::string("ffmpeg"); };
    options.log_dir = [&] { return dir.path(); };
    const auto scan = list_capture_devices(options);
    EXPECT_FALSE(scan.error);
    EXPECT_NE(std::find(scan.audio_devices.begin(), scan.audio_devices.end(), MONITOR),
              scan.audio_devices.end());
}

TEST_F(SoundServerTest, SecondsOfSoundFromTheSinkMonitor) {
    // Without a sound server lavfi stands in for the device, through the same builder.
    const CaptureDevice source =
        running ? MONITOR : CaptureDevice{"Tone", "lavfi", "sine=frequency=440"};
    const fs::path out = dir / "audio_test.mp3";
    TaskReports reports;
    auto cmd = build_audio_record_cmd("ffmpeg", out, source, {.codec = "mp3", .bitrate = 128});
    if (!running) {
        cmd.insert(std::find(cmd.begin(), cmd.end(), "-f"), "-re");
    }
    auto task = reports.make(cmd, out);
    std::optional<support::Child> tone;
    if (running) {
        // An idle sink's monitor may deliver nothing; a tone keeps it busy.
        support::ChildOptions play;
        play.argv = {"ffmpeg",   "-hide_banner", "-loglevel",
                     "error",    "-re",          "-f",
                     "lavfi",    "-i",           "sine=frequency=440:duration=20",
                     "-f",       "pulse",        "-device",
                     "testsink", "tone"};
        tone.emplace(support::Child::spawn(play));
    }
    task->start();
    // PulseAudio may hand a null sink's monitor over in fragments of up to two seconds.
    ASSERT_TRUE(testing::wait_first_media(*task));
    ASSERT_TRUE(reports.wait_recorded(2.0, testing::FFMPEG_LIMIT));
    task->stop();
    ASSERT_TRUE(reports.wait_outcome(testing::FFMPEG_LIMIT));
    ASSERT_EQ(reports.done, out) << reports.error.value_or("");
    const auto media = probe_media(out);
    ASSERT_TRUE(media);
    EXPECT_EQ(media->codec, "mp3");
}

}  // namespace
}  // namespace tarvelo::core
