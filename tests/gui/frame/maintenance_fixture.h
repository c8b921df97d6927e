/*
 * Puts a real AppMaintenance into a probe window and gives it engines whose answers a test sets in
 * plain fields. ScriptedEngines wraps those fields in the lambdas of a ToolsEngine and an
 * UpdateEngine: install and menu refresh callbacks are stored for the test to fire, while blocking
 * calls wait at a Gate, return or throw. The lambdas read the fields when called, so a test may
 * still change an answer after the window is built. The options of MaintenanceTest are different:
 * make_maintained_app copies them, so they must be set before it.
 */
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/frame/app_fixture.h"
#include "gui/frame/maintenance_app.h"

namespace tarvelo::gui::testing {

// A door a worker waits at until the test opens it.
class Gate {
  public:
    // Opening is for good, as nothing sets the flag back: one call lets through every present
    // waiter and any that comes later.
    void open() {
        {
            const std::lock_guard lock(_mutex);
            _open = true;
        }
        // Notified after the lock is released, so a woken waiter does not run straight into a
        // mutex still held here.
        _changed.notify_all();
    }
    void wait() {
        std::unique_lock lock(_mutex);
        // The predicate covers both a spurious wakeup and a gate opened before the worker got
        // here, when no notification would follow.
        _changed.wait(lock, [this] { return _open; });
    }

  private:
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _open = false;
};

// Tool provisioning and the self-update engine as the test scripts them. The tool
// operations keep their callbacks for the test to call, as the engine's workers would;
// the blocking calls run on the window's workers and answer what the test set.
struct ScriptedEngines {
    // Tools.
    bool ffmpeg_present = true;
    bool ytdlp_present = true;
    std::vector<std::string> issues;
    std::shared_ptr<Gate> version_gate;  // when set, the version check waits for it
    // Atomic, since the version check counts on a worker while the test reads from its own thread.
    std::atomic<int> version_checks = 0;
    std::vector<core::ToolCallbacks> installs;
    std::vector<core::ToolCallbacks> refreshes;  // the menu's
    int silent_refreshes = 0;
    int stamps = 0;

    // Updates. Each blocking check takes the next answer; none left is a failure.
    struct Answer {
        std::optional<core::UpdateInfo> info;  // none: the check fails with `error`
        std::string error;
    };
    // Taken only in next_answer, so it covers `answers` alone; set the other fields before
    // starting the work that reads them.
    std::mutex mutex;
    std::vector<Answer> answers;
    // When empty, the silent check calls neither callback, as if it had never come to an end.
    std::optional<Answer> silent_answer;
    std::vector<std::string> stage_texts;
    std::shared_ptr<Gate> stage_gate;  // when set, the staging waits for it before ending
    std::optional<std::string> stage_error;
    std::atomic<int> stagings = 0;
    std::optional<std::string> launch_error;
    bool launches = true;
    std::vector<std::filesystem::path> launched;

    // Hands the answers out first in, first out. With {A, B} scripted, the first check gets A, the
    // second B, and the third an Answer without info, which the blocking check turns into an
    // UpdateError saying "no answer scripted".
    Answer next_answer() {
        const std::lock_guard lock(mutex);
        if (answers.empty()) {
            return {std::nullopt, "no answer scripted"};
        }
        // Copied before the erase, which would leave a reference to the front element invalid.
        Answer answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }

    // The silent refresh only counts and lets its callbacks go, so it never reports anything;
    // installs and menu refreshes keep theirs and end only when the test calls on_done.
    ToolsEngine tools() {
        return {
            .is_ffmpeg_available = [this] { return ffmpeg_present; },
            .is_ytdlp_managed_copy_present = [this] { return ytdlp_present; },
            .install_all_missing = [this](const core::ToolCallbacks& c) { installs.push_back(c); },
            .auto_update_ytdlp = [this](const core::ToolCallbacks&) { ++silent_refreshes; },
            .update_ytdlp = [this](const core::ToolCallbacks& c) { refreshes.push_back(c); },
            .mark_ytdlp_updated = [this] { ++stamps; },
            .check_dependencies =
                [this] {
                    // The wait comes before the count and before `issues` is read, so
                    // version_checks stays at 0 while the check is held.
                    if (version_gate) {
                        version_gate->wait();
                    }
                    ++version_checks;
                    return issues;
                },
        };
    }

    UpdateEngine updates() {
        return {
            .check_for_update =
                [this](core::UpdateFound on_done, core::UpdateFailed on_error) {
                    // Whichever callback applies is called before check_for_update returns, on the
                    // caller's thread.
                    if (!silent_answer) {
                        return;
                    }
                    if (silent_answer->info) {
                        on_done(*silent_answer->info);
                    } else {
                        on_error(silent_answer->error);
                    }
                },
            .check_for_update_blocking =
                [this] {
                    Answer answer = next_answer();
                    if (!answer.info) {
                        throw core::UpdateError(answer.error);
                    }
                    return *answer.info;
                },
            .download_and_stage_update =
                [this](const core::UpdateInfo&, const core::StageProgressFn& on_progress) {
                    // The order matters to tests that hold the staging: it is counted and has sent
                    // all its texts before it waits, and stage_error is looked at only after the
                    // gate opens. The path returned at the end is a fixed name; nothing is created
                    // there.
                    ++stagings;
                    for (const std::string& text : stage_texts) {
                        on_progress(text);
                    }
                    if (stage_gate) {
                        stage_gate->wait();
                    }
                    if (stage_error) {
                        throw core::UpdateError(*stage_error);
                    }
                    return std::filesystem::path("/staged/TarveloPro");
                },
            .launch_self_update_and_exit =
                [this](const std::filesystem::path& stage_dir) {
                    // Noted before the possible throw, so `launched` also lists attempts that
                    // failed. A launch has three outcomes: an UpdateError, false, or true.
                    launched.push_back(stage_dir);
                    if (launch_error) {
                        throw core::UpdateError(*launch_error);
                    }
                    return launches;
                },
            .self_update_build = false,
            .executable = "/opt/tarvelo/TarveloPro",
        };
    }
};

// An available update with a digest of the right form for SHA-256, 64 hex digits, that belongs to
// no particular file.
inline core::UpdateInfo newer(std::string version = "1.2.0", std::string notes = {}) {
    return {.available = true,
            .version = std::move(version),
            .url = "https://updates.example/pro/TarveloPro.zip",
            .notes = std::move(notes),
            .sha256 = std::string(64, 'a')};
}

// The window with the real maintenance over scripted (or real) engines.
class MaintenanceTest : public AppTest {
  protected:
    // A held device scan is let go before the window ends.
    ~MaintenanceTest() override {
        // A std::latch must not be counted below zero, so count_down runs only if the test has not
        // opened the latch itself. One count is enough for a latch made with 1.
        if (!scan_gate->try_wait()) {
            scan_gate->count_down();
        }
    }

    ProbeApp& make_maintained_app(AppOptions options = {.base_dir = source_base_dir()}) {
        // An hour is far beyond a test's length, so the startup work does not begin by itself and
        // a test calls steps such as _check_deps when it wants them. Delays passed in by the
        // caller are overwritten.
        options.startup_delays = {std::chrono::hours(1), std::chrono::hours(1),
                                  std::chrono::hours(1)};
        // Engines and time limits are copied here, so changing those members afterwards does not
        // reach this window. Exit statuses go into `exits` in place of ending the test process.
        options.maintenance = [this](TarveloApp& window) {
            MaintenanceOptions maintenance_options{
                .tools = tools ? *tools : engines.tools(),
                .updates = updates ? *updates : engines.updates(),
                .installed_text_time = installed_text_time,
                .work_end_limit = work_end_limit,
                .exit_process = [this](int status) { exits.push_back(status); },
            };
            auto made = std::make_unique<AppMaintenance>(window, std::move(maintenance_options));
            // The window takes ownership on return; this pointer is only a view, and dangles once
            // `app` is reset.
            maintenance = made.get();
            return made;
        };
        options.device_scan = device_scan();
        // Assigning destroys the Settings of an earlier window, so a test that builds a second one
        // resets `app` first. The settings file has to be written before this line too.
        settings = std::make_unique<core::Settings>(settings_file());
        app = std::make_unique<ProbeApp>(interp, *settings, dialogs, std::move(options));
        return show_app();
    }

    std::string status_text() { return cget(app->status_label, "-text"); }
    std::string status_color() { return cget(app->status_label, "-fg"); }
    bool pump_until(const std::function<bool()>& condition) {
        return tk::pump_until(interp, condition, DEADLINE);
    }
    // Sees only what the label holds when the condition is checked; a text soon replaced can be
    // missed, so a test of every step traces the label instead.
    bool status_becomes(const std::string& text) {
        return pump_until([&] { return status_text() == text; });
    }
    // One state per download slot, in slot order. Needs a window with the downloader section, as
    // `downloader` is null without it.
    std::vector<std::string> button_states() {
        std::vector<std::string> states;
        for (const auto& slot : app->downloader->slots) {
            states.push_back(cget(slot->download_btn->path(), "-state"));
        }
        return states;
    }

    ScriptedEngines engines;
    // Real engines in place of the scripted ones, for the tests against local servers.
    std::optional<ToolsEngine> tools;
    // Must be filled before make_maintained_app, which otherwise takes the scripted engine.
    std::optional<UpdateEngine> updates;
    // How long the text of a successful install stays before it is cleared; tests that wait for
    // that shorten it.
    std::chrono::milliseconds installed_text_time{5000};
    std::chrono::milliseconds work_end_limit{10000};
    std::vector<int> exits;
    AppMaintenance* maintenance = nullptr;
};

}  // namespace tarvelo::gui::testing
