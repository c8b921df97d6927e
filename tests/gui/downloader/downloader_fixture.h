/*
 * Sets up the surroundings that screen tests share and the helpers they act with. ScreenTest
 * points the environment at temporary folders, starts an interpreter and gathers a ScreenHost from
 * its members; DownloaderTest adds a built download section. Tests send Tk events or write
 * variables, pump the loop until a condition holds, then read widgets, `status` or the files left
 * by the fake tools. The order of the members is part of the setup, because later ones use earlier
 * ones.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/history/history_store.h"
#include "core/settings.h"
#include "gui/downloader/downloader.h"
#include "gui/frame/screen_host.h"
#include "gui/frame/styles.h"
#include "gui/frame/thumbnail_cache.h"
#include "gui/frame/wheel_dispatcher.h"
#include "gui/kit/colors.h"
#include "gui/kit/widget_kit.h"
#include "gui/library/library.h"
#include "i18n/translator.h"
#include "testkit/files.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"
#include "tk/interp.h"
#include "tk/pump.h"
#include "tk/scripted_dialogs.h"

namespace tarvelo::gui::testing {

// Upper limit for a wait, which ends as soon as its condition holds; only a failing test spends
// the full ten seconds.
inline constexpr std::chrono::milliseconds DEADLINE{10000};

// A private home, data and download folder; a Tk with a shown window `.w` to build the
// screens in; the fake yt-dlp of tests/fakes as the tools folder's copy, driven through
// `fake` (see fake_ytdlp_screen.sh). The status line is recorded in `status`.
class ScreenTest : public ::testing::Test {
  protected:
    // Without `fake_ytdlp` the downloads run the real yt-dlp found on PATH.
    explicit ScreenTest(bool fake_ytdlp = true)
        : home_env("HOME", home.path().string()),
          config_env("XDG_CONFIG_HOME", (home / "config").string()),
          data_env("XDG_DATA_HOME", (home / "data").string()),
          fake_env("SCREEN_FAKE_DIR", fake.path().string()),
          opener_env("FAKE_OPENER_DIR", opened.path().string()),
          path_env("PATH", (home / "bin").string() + ":" + std::getenv("PATH")),
          settings(home / "settings.json"),
          kit(interp, icons.path()),
          wheel(interp),
          host{interp,
               kit,
               translator,
               settings,
               dialogs,
               wheel,
               [this](const std::string& text, const std::string& level) {
                   // `status` is declared after `host`, so this callback may run only once all
                   // members exist, which holds from the constructor's body on. Each message
                   // replaces the one before.
                   status = {text, level};
               }} {
        interp.call({"wm", "withdraw", "."});
        apply_styles(interp, kit.fonts());
        interp.call({"toplevel", ".w", "-bg", COLORS.bg});
        // Fixed so that layouts are repeatable: the queue tests depend on this width being enough
        // for a title of 60 characters.
        interp.call({"wm", "geometry", ".w", "980x720+0+0"});
        const auto tools = home / "data" / "TarveloPro" / "tools";
        std::filesystem::create_directories(tools);
        if (fake_ytdlp) {
            std::filesystem::create_symlink(TARVELO_TEST_SOURCE_DIR "/fakes/fake_ytdlp_screen.sh",
                                            tools / "yt-dlp");
        }
        // Nothing a test opens reaches the desktop: the openers record their arguments.
        std::filesystem::create_directories(home / "bin");
        // PATH begins with this folder, so a lookup of these names finds the links before any
        // installed opener.
        for (const char* opener : {"xdg-open", "gio", "gdbus"}) {
            std::filesystem::create_symlink(TARVELO_TEST_SOURCE_DIR "/fakes/fake_opener.sh",
                                            home / "bin" / opener);
        }
    }

    // The argument lists the fake openers received, each as "name arg...".
    std::vector<std::string> opened_calls() const {
        std::vector<std::string> calls;
        for (const auto& item : std::filesystem::directory_iterator(opened.path())) {
            // Each call is a file with a ".done" marker beside it. Skipping files without a marker
            // avoids reading a half-written record. Directory order is unspecified, so the result
            // does not tell which call came first.
            const std::string name = item.path().filename().string();
            if (name.ends_with(".done") ||
                !std::filesystem::exists(item.path().string() + ".done")) {
                continue;
            }
            std::string call = testkit::read_file(item.path());
            // Arguments are separated by NUL bytes: "xdg-open\0/a\0" becomes "xdg-open /a " and
            // loses the last blank in the trim. Arguments containing blanks can no longer be told
            // apart afterwards.
            std::replace(call.begin(), call.end(), '\0', ' ');
            calls.push_back(text_trim(call));
        }
        return calls;
    }
    static std::string text_trim(std::string s) {
        while (!s.empty() && s.back() == ' ') {
            s.pop_back();
        }
        return s;
    }

    // Flags of the fake yt-dlp: a file in its folder.
    void fake_flag(const std::string& name, const std::string& content = "") {
        testkit::write_file(fake / name, content);
    }
    // Removing a flag that was not set is no error, so tests may clear one without checking.
    void fake_unflag(const std::string& name) { std::filesystem::remove(fake / name); }
    std::vector<std::string> fake_log() const {
        return testkit::split_ended(testkit::read_file(fake / "log"), '\n');
    }
    // Compares whole lines; part of a logged line does not count as a match.
    bool fake_logged(const std::string& line) const {
        const auto lines = fake_log();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Returns false at the deadline without failing the test, so callers have to check the result.
    bool pump_until(const std::function<bool()>& condition,
                    std::chrono::milliseconds deadline = DEADLINE) {
        return tk::pump_until(interp, condition, deadline);
    }
    // Runs every post made before this call, in order.
    void drain_posts() {
        // Posts run in order, so once this marker has run, the earlier ones have too. Anything
        // those posts add lands behind the marker and may still be waiting.
        bool reached = false;
        interp.post([&reached] { reached = true; });
        ASSERT_TRUE(pump_until([&] { return reached; }));
    }

    std::string cget(const std::string& path, const std::string& option) {
        return interp.call({path, "cget", option});
    }
    bool mapped(const std::string& path) {
        // Tk applies packing changes when idle; without this step `ismapped` could still give the
        // state before the last change.
        tk::pump_idle(interp);
        return interp.call_bool({"winfo", "ismapped", path});
    }
    // Tk hands key events to the window with the focus, which the X server grants in its
    // own time.
    void key(const std::string& path, const std::string& event) {
        interp.call({"focus", "-force", path});
        // A key event generated before the focus arrives could go to another window.
        ASSERT_TRUE(pump_until([&] { return interp.call({"focus"}) == path; }));
        interp.call({"event", "generate", path, event});
    }
    // Events reach only mapped windows: layout changes are applied first.
    void click(const std::string& path) {
        tk::pump_idle(interp);
        // Generates the press alone, without a release. By default the event is processed at once,
        // so its bindings have run when this returns.
        interp.call({"event", "generate", path, "<Button-1>"});
    }

    // The folders come first because the environment overrides, settings and kit take their paths.
    // Teardown runs in reverse: the interpreter goes while the redirected environment and the
    // folders still exist, then the variables are restored, and the folders are removed last.
    testkit::TempDir home{"tarvelo-screen"};
    testkit::TempDir icons{"tarvelo-icons"};
    testkit::TempDir fake{"tarvelo-fake"};
    testkit::TempDir opened{"tarvelo-opened"};
    testkit::ScopedEnv home_env;
    testkit::ScopedEnv config_env;
    testkit::ScopedEnv data_env;
    testkit::ScopedEnv fake_env;
    testkit::ScopedEnv opener_env;
    testkit::ScopedEnv path_env;
    core::Settings settings;
    i18n::Translator translator{"es"};
    tk::ScriptedDialogs dialogs;
    // Declared ahead of kit, wheel and host, which are constructed with it, and therefore
    // destroyed after them.
    tk::Interp interp;
    WidgetKit kit;
    WheelDispatcher wheel;
    ScreenHost host;
    std::pair<std::string, std::string> status;
    core::HistoryStore history;
};

// ScreenTest with the download section built and shown.
class DownloaderTest : public ScreenTest {
  protected:
    explicit DownloaderTest(bool fake_ytdlp = true) : ScreenTest(fake_ytdlp) {
        core::DownloadTaskOptions options;
        // Replaces the refresh step by one that does nothing and returns false, so downloads go on
        // with the yt-dlp already set up.
        options.refresh_ytdlp = [] { return false; };
        screen = std::make_unique<DownloaderScreen>(host, history, options);
        section = screen->_build_downloader_section(".w");
        interp.call({"pack", section, "-fill", "both", "-expand", 1});
        tk::pump_idle(interp);
    }
    // The screen was given the host and the history, which belong to the base, so it has to go
    // before them.
    ~DownloaderTest() override { screen.reset(); }

    DownloadSlot& slot() { return *screen->slots.at(0); }
    std::string entry_text() { return interp.call({slot().url_entry, "get"}); }
    // The entry may hold its hint as ordinary text, so it is emptied first; otherwise the link
    // would end up in front of the hint.
    void type_link(const std::string& link) {
        interp.call({slot().url_entry, "delete", 0, "end"});
        interp.call({slot().url_entry, "insert", 0, link});
    }
    std::string progress_text() { return cget(slot().progress_label, "-text"); }
    // at() throws for an index without a card, so a wrong number ends the test with an exception
    // and not with a stray read.
    const QueueEntry& card(int idx) { return screen->queue()._dl_queue_entries().at(idx); }
    std::string card_status(int idx) { return cget(card(idx).status_lbl, "-text"); }
    std::string card_title(int idx) { return cget(card(idx).title_lbl, "-text"); }
    std::filesystem::path downloads() { return home / "Downloads" / "TarveloPro"; }

    std::unique_ptr<DownloaderScreen> screen;
    std::string section;
};

}  // namespace tarvelo::gui::testing
