#pragma once

#include <opencv2/videoio.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gui/recorder/recorder_fixture.h"
#include "gui/webcam/webcam_screen.h"
#include "support/child.h"
#include "testkit/files.h"

namespace tarvelo::gui::testing {

using namespace std::chrono_literals;

// Long enough for ffmpeg on a loaded machine; a passing test returns far sooner.
inline constexpr std::chrono::milliseconds SLOW{60000};

// A camera that follows a script of good (true) and failed (false) reads, then keeps
// giving frames, or keeps failing, at about 100 a second.
class ScriptedCamera : public Camera {
  public:
    ScriptedCamera(std::vector<bool> script, bool then_frames)
        : _script(std::move(script)), _then_frames(then_frames) {}

    bool read(cv::Mat& frame) override {
        std::this_thread::sleep_for(10ms);
        const bool good = _next < _script.size() ? _script[_next++] : _then_frames;
        if (good) {
            frame = cv::Mat(480, 640, CV_8UC3, cv::Scalar(0, 0, 255));  // red, BGR
        }
        return good;
    }

  private:
    std::vector<bool> _script;
    std::size_t _next = 0;
    bool _then_frames;
};

// A camera whose frames come from a clip, at the clip's pace and over and over, as a
// real camera delivers them.
class ClipCamera : public Camera {
  public:
    explicit ClipCamera(const std::filesystem::path& clip, double fps)
        : _capture(clip.string(), cv::CAP_FFMPEG), _period(1.0 / fps) {}

    bool opened() const { return _capture.isOpened(); }

    bool read(cv::Mat& frame) override {
        std::this_thread::sleep_until(_start + std::chrono::duration_cast<Clock::duration>(
                                                   _period * static_cast<double>(_count)));
        ++_count;
        if (!_capture.read(frame) || frame.empty()) {
            _capture.set(cv::CAP_PROP_POS_FRAMES, 0);
            return _capture.read(frame) && !frame.empty();
        }
        return true;
    }

  private:
    using Clock = std::chrono::steady_clock;
    cv::VideoCapture _capture;
    std::chrono::duration<double> _period;
    Clock::time_point _start = Clock::now();
    std::uint64_t _count = 0;
};

// Opens cameras made by `make` (null: the opening fails) and counts the openings. The
// opener shares it, as an opening's worker may outlive the test.
struct FakeCameras : std::enable_shared_from_this<FakeCameras> {
    std::atomic<int> openings{0};
    std::function<std::unique_ptr<Camera>(const core::CaptureDevice&)> make;

    CameraOpener opener() {
        return
            [self = shared_from_this()](const core::CaptureDevice& device,
                                        std::vector<std::string>& log) -> std::unique_ptr<Camera> {
                ++self->openings;
                auto camera = self->make(device);
                log.emplace_back(camera ? "fake: opened" : "fake: failed");
                return camera;
            };
    }
};

// Holds camera openings until released (or ten seconds have passed), as a camera slow
// to open does. Shared with the opener's worker, which may outlive the test.
struct SlowOpening {
    std::atomic<bool> released{false};

    void wait() const {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!released && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

// Makes `seconds` of ffmpeg's test picture at 30 frames a second.
inline std::filesystem::path make_clip(const std::filesystem::path& dir, int seconds = 2,
                                       const std::string& size = "640x480") {
    const std::filesystem::path clip = dir / "clip.mp4";
    support::ChildOptions options;
    options.argv = {"ffmpeg",
                    "-y",
                    "-hide_banner",
                    "-loglevel",
                    "error",
                    "-f",
                    "lavfi",
                    "-i",
                    "testsrc=size=" + size + ":rate=30:duration=" + std::to_string(seconds),
                    "-pix_fmt",
                    "yuv420p",
                    clip.string()};
    const auto result = support::run(options);
    EXPECT_TRUE(result.exit.succeeded()) << result.out;
    return clip;
}

// What ffprobe reads of a file's streams.
struct Streams {
    std::vector<std::string> kinds;  // "video", "audio", in file order
    double duration = 0;             // the file's, in seconds
    double video_seconds = 0;
    double audio_seconds = 0;
    long video_frames = 0;
    std::string video_rate;  // "30/1"
};

inline std::optional<Streams> probe_streams(const std::filesystem::path& file) {
    support::ChildOptions options;
    options.argv = {"ffprobe",
                    "-v",
                    "error",
                    "-show_entries",
                    "stream=codec_type,nb_frames,r_frame_rate,duration:format=duration",
                    "-of",
                    "default=noprint_wrappers=1",
                    file.string()};
    const auto result = support::run(options);
    if (!result.exit.succeeded()) {
        return std::nullopt;
    }
    Streams streams;
    std::string kind;
    std::size_t durations = 0;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        const std::string key = line.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
        if (key == "codec_type") {
            kind = value;
            streams.kinds.push_back(value);
        } else if (key == "r_frame_rate" && kind == "video") {
            streams.video_rate = value;
        } else if (key == "nb_frames" && kind == "video" && value != "N/A") {
            streams.video_frames = std::stol(value);
        } else if (key == "duration") {
            // One for each stream, then the file's.
            const double seconds = value == "N/A" ? 0 : std::stod(value);
            if (++durations > streams.kinds.size()) {
                streams.duration = seconds;
            } else if (kind == "video") {
                streams.video_seconds = seconds;
            } else if (kind == "audio") {
                streams.audio_seconds = seconds;
            }
        }
    }
    return streams;
}

// A recorder test with a webcam screen of fakes; `camera` and the microphone come
// through the device scan, which the test fills before building.
class WebcamTest : public RecorderTest {
  protected:
    // A camera opening's worker uses this fixture's fakes until it reports.
    ~WebcamTest() override {
        if (screen) {
            EXPECT_TRUE(pump_until([&] { return !screen->opening_camera(); }));
        }
    }
    void build(WebcamParts parts = {}) {
        parts.open_camera = cameras.opener();
        parts.log_dir = [this] { return log_dir; };
        screen = std::make_unique<WebcamScreen>(host, devices, std::move(parts));
        show(screen->build(".w"));
    }
    // Shows the section and waits for the scan and the camera's opening.
    void show_section() {
        screen->shown();
        ASSERT_TRUE(pump_until([&] { return devices._devices_loaded; }));
        ASSERT_TRUE(pump_until([&] { return !screen->opening_camera(); }));
    }
    std::filesystem::path log_file() const { return log_dir / "webcam_preview_debug.log"; }
    std::vector<std::string> log_lines() const {
        std::ifstream file(log_file());
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    core::CaptureDevice camera{"Cámara 'Test'", "v4l2", "/dev/video7"};
    std::filesystem::path log_dir = home / "data" / "TarveloPro";
    FakeScanner scanner;
    RecorderDevices devices{host, scanner.scan()};
    std::shared_ptr<FakeCameras> shared_cameras = std::make_shared<FakeCameras>();
    FakeCameras& cameras = *shared_cameras;
    std::unique_ptr<WebcamScreen> screen;
};

}  // namespace tarvelo::gui::testing
