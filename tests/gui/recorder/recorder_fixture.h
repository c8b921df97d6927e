#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/settings.h"
#include "core/settings_keys.h"
#include "gui/frame/screen_host.h"
#include "gui/frame/styles.h"
#include "gui/frame/wheel_dispatcher.h"
#include "gui/kit/colors.h"
#include "gui/kit/widget_kit.h"
#include "gui/recorder/audio_capture.h"
#include "gui/recorder/recorder_devices.h"
#include "gui/recorder/screen_recorder.h"
#include "i18n/translator.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"
#include "tk/interp.h"
#include "tk/pump.h"
#include "tk/scripted_dialogs.h"

namespace tarvelo::gui::testing {

inline constexpr std::chrono::milliseconds DEADLINE{10000};

// A recording that runs nothing: it notes what the screen asks of it, and the test sends
// its reports through `callbacks`, as the engine's threads would.
class FakeRecording : public Recording {
  public:
    std::vector<std::string> cmd;
    std::filesystem::path output;
    RecordingCallbacks callbacks;
    int starts = 0;
    int stops = 0;
    int exit_stops = 0;
    bool is_paused = false;

    void start() override { ++starts; }
    bool pause() override { return !std::exchange(is_paused, true); }
    bool resume() override { return std::exchange(is_paused, false); }
    bool paused() const override { return is_paused; }
    void stop() override { ++stops; }
    void stop_and_wait(std::chrono::milliseconds) override { ++exit_stops; }
};

// Makes FakeRecordings and keeps them for the test.
struct FakeRecordings {
    std::vector<std::shared_ptr<FakeRecording>> made;

    RecordingFactory factory() {
        return [this](std::vector<std::string> cmd, std::filesystem::path output,
                      RecordingCallbacks callbacks) -> std::shared_ptr<Recording> {
            auto recording = std::make_shared<FakeRecording>();
            recording->cmd = std::move(cmd);
            recording->output = std::move(output);
            recording->callbacks = std::move(callbacks);
            made.push_back(recording);
            return recording;
        };
    }
    FakeRecording& last() { return *made.back(); }
};

// A device scan whose result the test sets; `gate` holds the scans until it opens. A
// scan runs on a detached thread that may outlast the test, so what it reads is shared.
struct FakeScanner {
    struct State {
        std::atomic<int> scans{0};
        std::mutex mutex;
        core::DeviceScanResult result;
        std::shared_ptr<std::latch> gate = std::make_shared<std::latch>(0);
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    std::atomic<int>& scans = state->scans;
    std::mutex& mutex = state->mutex;
    core::DeviceScanResult& result = state->result;
    std::shared_ptr<std::latch>& gate = state->gate;

    RecorderDevices::Scan scan() {
        // The gate is read when a scan runs, so a test may hold the scans of a fixture's
        // devices made before it set the gate.
        return [state = state] {
            const std::shared_ptr<std::latch> held = state->gate;
            ++state->scans;
            held->wait();
            const std::lock_guard lock(state->mutex);
            return state->result;
        };
    }
};

// Desktop pictures of one colour, `size` or the box asked for; a held gate keeps every
// grab waiting until it opens.
class FakePictures : public ScreenPictures {
  public:
    std::atomic<int> grabs{0};
    std::shared_ptr<std::latch> gate = std::make_shared<std::latch>(0);
    cv::Size size{1920, 1080};

    cv::Mat grab(const std::optional<platform::WindowRect>& box) override {
        // The gate is taken before the count, so a test that saw the count may swap it.
        const std::shared_ptr<std::latch> held = gate;
        ++grabs;
        held->wait();
        const cv::Size shape = box ? cv::Size(box->w, box->h) : size;
        return cv::Mat(shape, CV_8UC3, cv::Scalar(40, 160, 220));  // BGR
    }
};

// A Tk with a shown window `.w`, a private home whose recordings folder is `recordings`,
// the host the screens are built with, and its status line kept in `status`.
class RecorderTest : public ::testing::Test {
  protected:
    RecorderTest()
        : settings(home / "settings.json"),
          kit(interp,
              std::filesystem::path(TARVELO_TEST_SOURCE_DIR).parent_path() / "assets" / "icons"),
          wheel(interp),
          host{interp,
               kit,
               translator,
               settings,
               dialogs,
               wheel,
               [this](const std::string& text, const std::string& level) {
                   status = {text, level};
               }} {
        std::filesystem::create_directories(recordings);
        settings.set(core::keys::RECORDINGS_DIR, recordings.string());
        interp.call({"wm", "withdraw", "."});
        apply_styles(interp, kit.fonts());
        interp.call({"toplevel", ".w", "-bg", COLORS.bg});
        interp.call({"wm", "geometry", ".w", "980x720+0+0"});
    }

    // Packs a built section into `.w` and waits until it shows.
    void show(const std::string& section) {
        interp.call({"pack", section, "-fill", "both", "-expand", 1});
        ASSERT_TRUE(pump_until([&] { return interp.call_bool({"winfo", "ismapped", section}); }));
    }
    bool pump_until(const std::function<bool()>& condition,
                    std::chrono::milliseconds limit = DEADLINE) {
        return tk::pump_until(interp, condition, limit);
    }
    // Runs every post made before this call.
    void drain_posts() {
        bool reached = false;
        interp.post([&reached] { reached = true; });
        ASSERT_TRUE(pump_until([&] { return reached; }));
    }
    std::string cget(const std::string& path, const std::string& option) {
        return interp.call({path, "cget", option});
    }
    void click(const std::string& path) {
        tk::pump_idle(interp);
        interp.call({"event", "generate", path, "<Button-1>"});
        tk::pump_idle(interp);
    }
    void choose(const std::string& combo, int index) { interp.call({combo, "current", index}); }
    std::vector<std::string> rows(const std::string& listbox) {
        return interp.call_list({listbox, "get", 0, "end"});
    }

    testkit::TempDir home{"tarvelo-rec"};
    testkit::ScopedEnv home_env{"HOME", home.path().string()};
    testkit::ScopedEnv config_env{"XDG_CONFIG_HOME", (home / "config").string()};
    testkit::ScopedEnv data_env{"XDG_DATA_HOME", (home / "data").string()};
    std::filesystem::path recordings = home / "recordings";
    tk::Interp interp;
    core::Settings settings;
    i18n::Translator translator;
    tk::ScriptedDialogs dialogs;
    WidgetKit kit;
    WheelDispatcher wheel;
    ScreenHost host;
    std::pair<std::string, std::string> status;
};

}  // namespace tarvelo::gui::testing
