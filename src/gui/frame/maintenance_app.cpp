/*
 * Keeps slow engine work on workers and brings its results back to the Tk thread as posted
 * functions. Work that has something to show takes a JobReporter from reporter() and posts lambdas
 * that hold a plain `this`; _alive and _timers keep those lambdas from running on a destroyed
 * object. A found update travels from _update_check_done through the banner or the question to
 * _run_update, then to finish_staged, which ends the process or explains why not. _update_window
 * doubles as the flag that an update is running, so it must be set before staging starts and reset
 * on every way out.
 */
#include "gui/frame/maintenance_app.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include "core/constants.h"
#include "core/fetch/download_file.h"
#include "core/tools/worker.h"
#include "gui/frame/app.h"
#include "support/log.h"
#include "support/text.h"

namespace tarvelo::gui {
namespace {

// Built at the first call, so it does not depend on the order in which static objects of other
// files are made.
const support::Logger& log() {
    static const support::Logger logger("maintenance");
    return logger;
}

// Rethrowing is the way to look inside an exception_ptr. The text is copied out before the handler
// ends; something thrown that is not a std::exception gives an empty string, which
// _update_check_failed takes as "no detail to show".
std::string message_of(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return {};
    }
}

}  // namespace

void leave_process(int status) {
    // _Exit need not write out buffered C streams, so they are flushed first; a null argument
    // means all open output streams.
    std::fflush(nullptr);
    std::_Exit(status);
}

AppMaintenance::AppMaintenance(TarveloApp& app, MaintenanceOptions options)
    : _app(app), _options(std::move(options)) {}

// The order matters: ending the token first makes posts still under way harmless, then the timers
// are cancelled, and only then does the update window go.
AppMaintenance::~AppMaintenance() {
    _alive.end();
    // Waiting timers hold a plain `this`, so one left behind would call into freed memory.
    for (const tk::TimerId id : _timers) {
        _app.interp().after_cancel(id);
    }
    close_update_window();
}

// The reporter carries a watch on _alive, not ownership of this object, so a long job does not
// keep it from being destroyed. Take it on the Tk thread, before the work starts.
JobReporter AppMaintenance::reporter() const {
    return JobReporter(_app.interp(), _alive.watch(), nullptr);
}

// The timer's id is known only once the interpreter has returned it, yet the callback needs it to
// take itself off _timers. Both therefore share one heap cell that starts at 0 and is filled after
// the call. The callback can't run before the insert below, because timers fire from the event
// loop.
void AppMaintenance::after(std::chrono::milliseconds delay, std::function<void()> fn) {
    auto id = std::make_shared<tk::TimerId>(0);
    *id = _app.interp().after(delay, [this, id, fn = std::move(fn)] {
        // Removed before fn() runs, so _timers holds only waiting timers, even when fn starts
        // another one, as leave_when_work_ended does.
        _timers.erase(*id);
        fn();
    });
    _timers.insert(*id);
}

void AppMaintenance::show_status(const std::string& text, const std::string& level) {
    _app._show_status(text, level);
}

// `state` is a Tk button state: "disabled" from _check_deps, "normal" from _finish. Without a
// downloader screen there is nothing to change.
void AppMaintenance::set_download_buttons(const char* state) {
    if (_app.downloader == nullptr) {
        return;
    }
    try {
        for (const auto& slot : _app.downloader->slots) {
            _app.interp().call({slot->download_btn->path(), "configure", "-state", state});
        }
    } catch (const std::exception&) {
        // A slot without its button: the others keep their state, the check goes on.
    }
}

// --- Tools check and yt-dlp refresh ---------------------------------------------------

void AppMaintenance::_check_deps() {
    // These two checks run on the Tk thread and decide the path: both tools present leads to the
    // version check, one or both missing to the installation.
    const ToolsEngine& tools = _options.tools;
    bool ffmpeg_missing = false;
    bool ytdlp_missing = false;
    try {
        ffmpeg_missing = !tools.is_ffmpeg_available();
        ytdlp_missing = !tools.is_ytdlp_managed_copy_present();
    } catch (const std::exception& error) {
        // No tools folder: nothing can be installed there.
        log().warn(std::string("tools check: ") + error.what());
        show_status(error.what(), "error");
        return;
    }
    if (!ffmpeg_missing && !ytdlp_missing) {
        // The version queries take up to 10 s each: never on the Tk thread.
        core::start_worker([check = tools.check_dependencies, report = reporter(), this] {
            // Runs on the worker; `this` is only carried along here and first used in the posted
            // function, after the reporter's check.
            std::vector<std::string> issues = check();
            report.post([this, issues = std::move(issues)] {
                // The status line has room for one message: with two issues, the first is shown
                // and the second is not.
                if (!issues.empty()) {
                    show_status(issues.front(), "warning");
                }
                // Comes after the version check whether or not it found issues, so the refresh
                // does not replace the copy being queried.
                _auto_update_ytdlp();
            });
        });
        return;
    }
    show_status(_app.t("installing_deps"), "warning");
    // Held back before the installation starts. _finish gives the buttons back on success and
    // failure alike, so on_done is the callback that ends this state.
    set_download_buttons("disabled");
    const JobReporter report = reporter();
    // The callbacks come on a worker, so each holds its own copy of the reporter. The progress
    // text is made on the worker, before posting, because the posted function runs later and must
    // not refer to `progress`.
    tools.install_all_missing({
        .on_progress =
            [this, report](const core::jobs::Progress& progress) {
                report.post(
                    [this, text = core::transfer_text(progress)] { show_status(text, "warning"); });
            },
        .on_done = [this,
                    report](bool success) { report.post([this, success] { _finish(success); }); },
        .on_error =
            [this, report](const std::string& text) {
                report.post([this, text] { show_status(text, "error"); });
            },
    });
}

// Reached through on_done's post, so on the Tk thread. A failure returns before the stamp, which
// leaves yt-dlp due for a later refresh.
void AppMaintenance::_finish(bool success) {
    set_download_buttons("normal");
    if (!success) {
        show_status(_app.t("deps_error"), "error");
        return;
    }
    show_status(_app.t("deps_installed"), "success");
    after(_options.installed_text_time, [this] { show_status("", "info"); });
    // The fresh yt-dlp needs no refresh; an ffmpeg-only install stamps it too.
    _options.tools.mark_ytdlp_updated();
    _app.recorder_devices.tools_installed();
}

// Posts nothing to the Tk thread: the only callback set is an on_done that ignores its result, so
// success and failure both leave the status line alone.
void AppMaintenance::_auto_update_ytdlp() {
    core::ToolCallbacks callbacks;
    callbacks.on_done = [](bool) {};
    _options.tools.auto_update_ytdlp(callbacks);
}

void AppMaintenance::_update_ytdlp() {
    show_status(_app.t("updating_ytdlp"), "info");
    const JobReporter report = reporter();
    _options.tools.update_ytdlp({
        .on_progress =
            [this, report](const core::jobs::Progress& progress) {
                // Keys are translated; a download's English text comes back as it is.
                report.post([this, text = core::transfer_text(progress)] {
                    show_status(_app.t(text), "info");
                });
            },
        .on_done =
            [this, report](bool success) {
                report.post([this, success] {
                    if (success) {
                        show_status(_app.t("ytdlp_updated"), "success");
                    } else {
                        show_status(_app.t("ytdlp_update_error"), "error");
                    }
                });
            },
        .on_error =
            [this, report](const std::string& text) {
                report.post([this, text] { show_status(_app.t("error") + ": " + text, "error"); });
            },
    });
}

// --- Update checks ------------------------------------------------------------------

void AppMaintenance::_auto_check_updates() {
    // Unlike the manual check, this one uses the callback form of the engine, which brings its own
    // worker.
    const JobReporter report = reporter();
    _options.updates.check_for_update(
        [this, report](const core::UpdateInfo& info) {
            report.post([this, info] { _update_check_done(info, false); });
        },
        // A silent check says nothing of its failure.
        [](const std::string&) {});
}

// Uses the blocking form on a worker of its own, so that an answer and an exception both end in
// one posted function and the user is told either way.
void AppMaintenance::_check_updates() {
    show_status(_app.t("checking_updates"), "info");
    core::start_worker(
        [check = _options.updates.check_for_update_blocking, report = reporter(), this] {
            try {
                core::UpdateInfo info = check();
                report.post([this, info = std::move(info)] { _update_check_done(info, true); });
            } catch (...) {
                // The message is taken inside the handler, where the exception is still current;
                // the post then carries plain text.
                report.post([this, detail = message_of(std::current_exception())] {
                    _update_check_failed(detail);
                });
            }
        });
}

// Clears the "checking" text before the box opens, since the box stays until it is answered.
void AppMaintenance::_update_check_failed(const std::string& detail) {
    show_status("", "info");
    std::string message = _app.t("update_check_error");
    if (!detail.empty()) {
        // Spanish in every language: support reads it.
        message += "\n\nDetalle técnico:\n" + detail;
    }
    _app.dialogs().show_error(_app.app_name, message);
}

// With a newer version, a silent check shows the banner and a manual one also asks. Without one, a
// manual check names the running version in a box and a silent one shows nothing.
void AppMaintenance::_update_check_done(const std::optional<core::UpdateInfo>& info, bool manual) {
    show_status("", "info");
    if (info && info->available) {
        // The banner comes first, so it is still there to start the update later if the user
        // answers no.
        _show_update_banner(*info);
        if (manual) {
            _start_update_flow(*info);
        }
    } else if (manual) {
        _app.dialogs().show_info(
            _app.app_name, _app.t("no_updates", {{"version", std::string(core::APP_VERSION)}}));
    }
}

// --- Banner and confirmation --------------------------------------------------------

void AppMaintenance::_show_update_banner(const core::UpdateInfo& info) {
    // Stored on each call, while the banner is made once and reused. If 1.2 was shown and a later
    // check finds 1.3, the same button then starts 1.3.
    _app._pending_update_info = info;
    if (!_banner) {
        _banner =
            std::make_unique<UpdateBanner>(_app.host(), ".update_banner", _app.body_frame, [this] {
                // The newest shown, read at the click.
                if (_app._pending_update_info) {
                    _start_update_flow(*_app._pending_update_info);
                }
            });
        _app.update_banner = _banner->path();
    }
    _banner->show(info.version);
}

void AppMaintenance::_start_update_flow(const core::UpdateInfo& info) {
    // Posted checks pass the update window's grab: one update at a time.
    if (update_in_progress()) {
        return;
    }
    // Stripped so that notes made of blanks alone do not leave an empty paragraph under the
    // question.
    const std::string notes(support::stripped(info.notes));
    std::string question = _app.t("update_confirm", {{"version", info.version}});
    if (!notes.empty()) {
        question += "\n\n" + notes;
    }
    if (!_app.dialogs().ask_yes_no(_app.app_name, question)) {
        return;
    }
    // A real message box runs events: another flow may have started under it.
    if (!update_in_progress()) {
        _run_update(info);
    }
}

// --- Update window and hand-over ----------------------------------------------------

void AppMaintenance::_run_update(const core::UpdateInfo& info) {
    // Opened before the worker starts: from here update_in_progress() is true and a second flow is
    // turned away, and the worker needs this window's progress sink.
    _update_window = std::make_unique<UpdateWindow>(_app.host(), _app.app_name);
    core::start_worker([stage = _options.updates.download_and_stage_update, info,
                        on_progress = _update_window->progress_sink(), report = reporter(), this] {
        // Either branch posts exactly one ending, and both endings close the window; a path
        // without a post would leave the update marked as running.
        try {
            std::filesystem::path folder = stage(info, on_progress);
            report.post([this, folder = std::move(folder)] { finish_staged(folder); });
        } catch (...) {
            report.post([this, err = message_of(std::current_exception())] { finish_error(err); });
        }
    });
}

void AppMaintenance::close_update_window() noexcept {
    _update_window.reset();
}

void AppMaintenance::finish_staged(const std::filesystem::path& stage_dir) {
    // Closed before the hand-over is tried, so its grab is gone when one of the boxes below opens.
    close_update_window();
    bool handed_over = false;
    try {
        // Returns to this function despite its name: true means the updater has been started and
        // this process must now leave, false that the staged update is not going to be installed.
        handed_over = _options.updates.launch_self_update_and_exit(stage_dir);
    } catch (...) {
        finish_error(message_of(std::current_exception()));
        return;
    }
    if (!handed_over) {
        _app.dialogs().show_warning(_app.app_name, dev_mode_text());
        return;
    }
    log().info("handing over to the updater");
    // The updater waits for this process: end the work in the screens first, so that
    // downloads are cancelled and recordings finish their files, not cut off.
    _app._stop_running_work();
    _app.interp().call({"wm", "withdraw", _app.root});
    // The deadline is fixed once, here, and passed along unchanged, so repeated waits can't extend
    // it.
    leave_when_work_ended(std::chrono::steady_clock::now() + _options.work_end_limit);
}

void AppMaintenance::leave_when_work_ended(std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono_literals;
    // Looks again every 50 ms through a timer rather than in a loop, which would block Tk's
    // events. With the default limit of 10000 ms that is at most about 200 looks, then the process
    // leaves even if work is still running.
    if (_app._work_running() && std::chrono::steady_clock::now() < deadline) {
        after(50ms, [this, deadline] { leave_when_work_ended(deadline); });
        return;
    }
    _app.interp().call({"destroy", _app.root});
    _options.exit_process(0);
}

void AppMaintenance::finish_error(const std::string& err) {
    // Does nothing when finish_staged has already closed the window; it matters for a failure
    // while staging.
    close_update_window();
    _app.dialogs().show_error(_app.app_name, _app.t("update_error") + ": " + err);
}

std::string AppMaintenance::dev_mode_text() const {
    // The two labels and the ON/OFF values are the same in every language; only the first sentence
    // is translated.
    const UpdateEngine& updates = _options.updates;
    return _app.t("update_dev_mode") + "\n\n[Diagnóstico]\nTARVELO_SELF_UPDATE = " +
           (updates.self_update_build ? "ON" : "OFF") +
           "\nexecutable = " + updates.executable.string() + "\nplatform = linux";
}

}  // namespace tarvelo::gui
