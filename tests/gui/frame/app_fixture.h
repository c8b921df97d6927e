#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/downloader/download_task.h"
#include "core/settings.h"
#include "gui/frame/app.h"
#include "gui/kit/colors.h"
#include "gui/recorder/audio_capture.h"
#include "gui/recorder/screen_recorder.h"
#include "gui/webcam/webcam_screen.h"
#include "testkit/files.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"
#include "tk/interp.h"
#include "tk/pump.h"
#include "tk/scripted_dialogs.h"

namespace tarvelo::gui::testing {

// Long enough for a loaded machine; a passing test returns far sooner.
using testkit::DEADLINE;

// The repository's assets: icons, logo and window icon.
inline std::filesystem::path source_base_dir() {
    return std::filesystem::path(TARVELO_TEST_SOURCE_DIR).parent_path();
}

// The window with its hooks for later screens watched: each call is noted with the
// section shown at that moment, as "name@section"; playlist refreshes are only counted.
class ProbeApp : public TarveloApp {
  public:
    using TarveloApp::TarveloApp;

    std::vector<std::string> calls;
    // Runs inside each watched call, after it is noted.
    std::function<void(const std::string& name)> on_call;
    int playlist_refreshes = 0;

    void note(const std::string& name) {
        calls.push_back(name + "@" + current_section);
        if (on_call) {
            on_call(name);
        }
    }
    std::size_t count(const std::string& name) const {
        std::size_t n = 0;
        for (const std::string& call : calls) {
            n += call.rfind(name + "@", 0) == 0 ? 1 : 0;
        }
        return n;
    }

    // Counted apart: it follows every Map of the root, whenever the display gets to it.
    void _refresh_playlist_canvas() override { ++playlist_refreshes; }
};

// Notes the window's tools and update checks in its ProbeApp's calls.
class ProbeMaintenance : public Maintenance {
  public:
    explicit ProbeMaintenance(TarveloApp& app) : _app(app) {}
    void check_deps() override { note("check_deps"); }
    void auto_check_updates() override { note("auto_check_updates"); }
    void check_updates() override { note("check_updates"); }
    void update_ytdlp() override { note("update_ytdlp"); }

  private:
    // Called only once the window is built, when the ProbeApp around it is complete.
    void note(const std::string& name) { static_cast<ProbeApp&>(_app).note(name); }
    TarveloApp& _app;
};

// Scripted answers, with something that happens while a question is open, as Tk goes on
// handling events under a real message box.
class InterruptingDialogs : public tk::ScriptedDialogs {
  public:
    std::function<void()> during_question;

    bool ask_yes_no(std::string_view title, std::string_view message) override {
        if (auto during = std::exchange(during_question, nullptr)) {
            during();
        }
        return ScriptedDialogs::ask_yes_no(title, message);
    }
};

// A fresh Tk, settings file and home folder for each test; the window is built by
// make_app and shown, since events reach only mapped windows. The welcome dialog is off
// unless a test writes other settings before make_app.
class AppTest : public ::testing::Test {
  protected:
    AppTest() { testkit::write_file(settings_file(), R"({"hide_welcome": true})"); }

    const std::filesystem::path& settings_file() const { return settings_path; }

    // The start-up checks wait longer than any test here, so none fires in the middle of
    // one; the tests of those checks build the window with build_app.
    ProbeApp& make_app(AppOptions options = {.base_dir = source_base_dir()}) {
        options.startup_delays = {std::chrono::hours(1), std::chrono::hours(1),
                                  std::chrono::hours(1)};
        build_app(std::move(options));
        return show_app();
    }

    // No real device scan (it may wait for ffmpeg's listing): the test's result, held
    // while the gate is.
    std::function<core::DeviceScanResult()> device_scan() {
        return [state = scan_state, gate = scan_gate] {
            ++state->scans;
            gate->wait();
            return state->result;
        };
    }

    ProbeApp& build_app(AppOptions options) {
        options.maintenance = [](TarveloApp& app) {
            return std::make_unique<ProbeMaintenance>(app);
        };
        options.device_scan = device_scan();
        settings = std::make_unique<core::Settings>(settings_file());
        app = std::make_unique<ProbeApp>(interp, *settings, dialogs, std::move(options));
        return *app;
    }

    // A download that never starts: enough for the window to see one running.
    std::shared_ptr<core::DownloadTask> unstarted_download() {
        core::DownloadRequest request;
        request.url = "https://vimeo.com/1";
        request.output_dir = home.path();
        return core::DownloadTask::create(std::move(request), *settings);
    }

    ScreenRecorderScreen& screen_recorder() {
        return *app->find_screen<ScreenRecorderScreen>("screen");
    }
    AudioCaptureScreen& audio_capture() { return *app->find_screen<AudioCaptureScreen>("audio"); }
    WebcamScreen& webcam_capture() { return *app->find_screen<WebcamScreen>("webcam"); }

    ProbeApp& show_app() {
        interp.call({"wm", "geometry", ".", "+0+0"});
        interp.call({"wm", "deiconify", "."});
        EXPECT_TRUE(tk::pump_until(
            interp,
            [&] {
                return interp.call_bool({"winfo", "ismapped", "."});
            },
            DEADLINE));
        tk::pump_idle(interp);
        return *app;
    }

    std::string cget(const std::string& path, const std::string& option) {
        return interp.call({path, "cget", option});
    }
    bool mapped(const std::string& path) { return interp.call_bool({"winfo", "ismapped", path}); }
    bool exists(const std::string& path) { return interp.call_bool({"winfo", "exists", path}); }
    // Whether the root window has been destroyed, which takes Tk's commands with it.
    bool root_gone() {
        try {
            return !exists(".");
        } catch (const tk::Error&) {
            return true;
        }
    }
    void click(const std::string& path) {
        interp.call({"event", "generate", path, "<Button-1>"});
        tk::pump_idle(interp);
    }
    // The toplevel windows other than the root, in creation order.
    std::vector<std::string> toplevels() {
        std::vector<std::string> found;
        for (const std::string& child : interp.call_list({"winfo", "children", "."})) {
            if (interp.call({"winfo", "class", child}) == "Toplevel") {
                found.push_back(child);
            }
        }
        return found;
    }
    // The file as saved, for tests that check what reached the disk.
    nlohmann::ordered_json saved_settings() {
        return nlohmann::ordered_json::parse(testkit::read_file(settings_file()));
    }

    testkit::TempDir home{"tarvelo-app"};
    // Where make_app's settings live; a test may point it elsewhere first.
    std::filesystem::path settings_path = home / "settings.json";
    testkit::ScopedEnv home_env{"HOME", home.path().string()};
    testkit::ScopedEnv config_env{"XDG_CONFIG_HOME", std::nullopt};
    testkit::ScopedEnv data_env{"XDG_DATA_HOME", std::nullopt};
    tk::Interp interp;
    InterruptingDialogs dialogs;
    // What the window's device scan finds, and how many scans ran. A scan runs on a
    // detached thread that may outlast the test, so what it reads is shared.
    struct ScanState {
        core::DeviceScanResult result{};
        std::atomic<int> scans{0};
    };
    std::shared_ptr<ScanState> scan_state = std::make_shared<ScanState>();
    core::DeviceScanResult& device_scan_result = scan_state->result;
    std::atomic<int>& device_scans = scan_state->scans;
    // Open unless a test holds the scans: they end once it counts down.
    std::shared_ptr<std::latch> scan_gate = std::make_shared<std::latch>(0);
    std::unique_ptr<core::Settings> settings;
    std::unique_ptr<ProbeApp> app;
};

}  // namespace tarvelo::gui::testing
