#include "gui/frame/startup.h"

#include <cstdio>

#include "core/constants.h"
#include "core/crash_log.h"
#include "core/folders.h"
#include "core/tools/orphan_tools.h"
#include "core/tools/tool_lookup.h"
#include "core/tools/tools_dir.h"
#include "core/updater/handover.h"
#include "gui/frame/app.h"
#include "gui/frame/maintenance_app.h"
#include "gui/frame/splash.h"
#include "platform/folders.h"
#include "support/exception_text.h"
#include "support/log.h"
#include "support/throw_trace.h"
#include "tk/tk_dialogs.h"

namespace tarvelo::gui {
namespace {

// The program log (tarvelo.log in the data folder) is set aside past this size.
constexpr std::uintmax_t LOG_CAP = 1024 * 1024;

std::filesystem::path g_crash_log;

// The chain of calls at the throw when it is known, else `backtrace`, then the
// exception itself.
std::string trace_of(std::exception_ptr error, std::string backtrace = {}) {
    const auto text = support::describe_exception(error);
    std::string at_throw = support::throw_backtrace(error);
    return (at_throw.empty() ? backtrace : at_throw) + text.type_name + ": " + text.message + "\n";
}

// Failures here are ignored: the box must not hide the original failure.
void show_crash_box(tk::Dialogs* dialogs, std::string_view first_line, std::exception_ptr error,
                    const std::filesystem::path& log) {
    if (dialogs == nullptr) {
        return;
    }
    const auto text = support::describe_exception(error);
    try {
        dialogs->show_error(core::CRASH_BOX_TITLE,
                            core::crash_box_text(first_line, text.type_name, text.message, log));
    } catch (...) {
    }
}

[[noreturn]] void on_terminate() noexcept {
    const auto error = std::current_exception();
    const std::string trace =
        error ? trace_of(error, support::current_backtrace())
              : support::current_backtrace() + "std::terminate: called without an exception\n";
    core::append_crash_record(g_crash_log, core::CRASH_HEADER, trace);
    std::fputs(trace.c_str(), stderr);
    std::fflush(nullptr);
    std::_Exit(1);
}

// The program folder's and the tools folder's copies, and the yt-dlp the downloads
// run, wherever it was found: only a run of ours carries our instance marker.
std::vector<std::filesystem::path> own_tool_paths() {
    std::vector<std::filesystem::path> paths{core::get_base_dir() / "ffmpeg",
                                             core::get_base_dir() / "yt-dlp"};
    try {
        paths.push_back(core::get_tools_dir() / "ffmpeg");
        paths.push_back(core::get_ytdlp_path());
    } catch (const std::exception&) {
        // Without a tools folder only the program folder's copies can be left over.
    }
    return paths;
}

// Builds and shows the window; a failure is logged and shown, and the root goes, so the
// program never stays running without a window.
std::shared_ptr<void> start_app(const Startup& startup, tk::Interp& interp,
                                core::Settings& settings, tk::Dialogs& dialogs) {
    try {
        auto window = startup.build_window(interp, settings, dialogs);
        interp.call({"wm", "deiconify", "."});
        // A new version started by the updater tells it that it came up.
        core::confirm_update_start();
        return window;
    } catch (...) {
        const auto error = std::current_exception();
        std::filesystem::path log;
        try {
            log = core::get_crash_log_path();
        } catch (...) {
            log = platform::user_data_dir() / core::DATA_FOLDER_NAME / "crash.log";
        }
        core::append_crash_record(log, core::STARTUP_CRASH_HEADER, trace_of(error));
        show_crash_box(&dialogs, core::STARTUP_BOX_FIRST_LINE, error, log);
        try {
            interp.call({"destroy", "."});
        } catch (...) {
        }
        return nullptr;
    }
}

}  // namespace

void install_crash_handler(const std::filesystem::path& crash_log) {
    g_crash_log = crash_log;
    std::set_terminate(on_terminate);
}

Startup default_startup(const char* argv0) {
    return {
        .build_window =
            [](tk::Interp& interp, core::Settings& settings, tk::Dialogs& dialogs) {
                AppOptions options;
                options.maintenance = [](TarveloApp& app) {
                    return std::make_unique<AppMaintenance>(app);
                };
                return std::static_pointer_cast<void>(
                    std::make_shared<TarveloApp>(interp, settings, dialogs, std::move(options)));
            },
        .show_splash =
            [](tk::Interp& interp, std::function<void()> on_done) {
                auto splash = std::make_shared<SplashScreen>(interp);
                splash->show(std::move(on_done));
                return std::static_pointer_cast<void>(splash);
            },
        .make_dialogs = [](tk::Interp& interp) -> std::shared_ptr<tk::Dialogs> {
            return std::make_shared<tk::TkDialogs>(interp);
        },
        .argv0 = argv0,
    };
}

int run_program(const Startup& startup) {
    std::unique_ptr<core::Settings> settings;
    std::filesystem::path crash_log;
    try {
        settings = std::make_unique<core::Settings>(core::get_data_dir() / "settings.json");
        crash_log = core::get_crash_log_path();
    } catch (const std::exception& error) {
        // Before the crash handler exists nothing is logged.
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    install_crash_handler(crash_log);
    try {
        support::set_log_sink(
            support::file_log_sink(core::get_data_dir() / "tarvelo.log", LOG_CAP));
    } catch (const std::exception& error) {
        support::Logger("startup").warn(error.what());  // the log stays on stderr
    }
    core::kill_orphaned_tools(own_tool_paths());

    std::unique_ptr<tk::Interp> interp;
    std::shared_ptr<tk::Dialogs> dialogs;
    try {
        interp = std::make_unique<tk::Interp>(startup.argv0);
        dialogs = startup.make_dialogs(*interp);
        interp->call({"wm", "withdraw", "."});
        std::shared_ptr<void> window;
        const auto splash = startup.show_splash(
            *interp, [&] { window = start_app(startup, *interp, *settings, *dialogs); });
        interp->main_loop();
        return 0;
    } catch (...) {
        const auto error = std::current_exception();
        core::append_crash_record(crash_log, core::CRASH_HEADER, trace_of(error));
        show_crash_box(dialogs.get(), core::CRASH_BOX_FIRST_LINE, error, crash_log);
        return 1;
    }
}

}  // namespace tarvelo::gui
