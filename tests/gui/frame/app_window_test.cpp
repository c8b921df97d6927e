// The window's frame: construction, sections, sidebar, status line, minimise tracking and
// the start-up timers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui/frame/app_fixture.h"

namespace tarvelo::gui::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Sidebar and section table share this order, and it is compared element by element with
// app->sections. Tests below also pick sidebar items by position: 4 is converter, 5 is gif, 7 is
// library, so a new or moved section shifts those numbers too.
const std::vector<std::string> SECTION_KEYS = {"downloader", "screen",    "audio",
                                               "webcam",     "converter", "gif",
                                               "playlist",   "library",   "aitools"};

class AppWindowTest : public AppTest {
  protected:
    // Goes by what Tk has on screen, not by current_section, so the two can be checked against
    // each other. A section that was not built yet has an empty path and must be skipped before a
    // widget query is made with it.
    std::vector<std::string> mapped_sections() {
        std::vector<std::string> shown;
        for (const auto& [key, frame] : app->sections) {
            if (!frame.empty() && mapped(frame)) {
                shown.push_back(key);
            }
        }
        return shown;
    }
    // The bar's primary colour alone marks an item as active here; expect_look checks the rest of
    // the item.
    std::vector<std::string> active_items() {
        std::vector<std::string> active;
        for (const SidebarItem& b : app->sidebar_buttons) {
            if (cget(b.bar, "-bg") == COLORS.primary) {
                active.push_back(b.key);
            }
        }
        return active;
    }
    // In an inactive item the bar takes the row's background and so disappears into it. The key
    // goes into the trace because this runs in a loop over the items.
    void expect_look(const SidebarItem& b, bool active) {
        SCOPED_TRACE(b.key);
        const std::string_view row = active ? COLORS.sidebar_active_bg : COLORS.sidebar_bg;
        for (const std::string& widget : {b.item, b.content, b.icon_lbl, b.text_lbl}) {
            EXPECT_EQ(cget(widget, "-bg"), row) << widget;
        }
        EXPECT_EQ(cget(b.bar, "-bg"), active ? COLORS.primary : row);
        EXPECT_EQ(cget(b.text_lbl, "-fg"), active ? COLORS.sidebar_active_fg : COLORS.sidebar_fg);
    }
    // Reads the labels themselves, in sidebar order, so a wrong translation or a wrong position
    // both show up.
    std::vector<std::string> item_texts() {
        std::vector<std::string> texts;
        for (const SidebarItem& b : app->sidebar_buttons) {
            texts.push_back(cget(b.text_lbl, "-text"));
        }
        return texts;
    }
};

TEST_F(AppWindowTest, WindowHasItsTitleFixedSizeAndBackground) {
    make_app();
    // The version is spelled out here and again in the status, sidebar foot and broken icon tests;
    // raising it means changing all of them.
    EXPECT_EQ(interp.call({"wm", "title", "."}), "Tarvelo Pro v1.1.12");
    EXPECT_EQ(interp.call({"wm", "resizable", "."}), "0 0");
    EXPECT_EQ(interp.call_int({"winfo", "width", "."}), 980);
    EXPECT_EQ(interp.call_int({"winfo", "height", "."}), 720);
    EXPECT_EQ(cget(".", "-bg"), COLORS.bg);
    EXPECT_EQ(app->app_name, "Tarvelo Pro");
    EXPECT_FALSE(app->update_banner);
    EXPECT_FALSE(app->_pending_update_info);
    EXPECT_FALSE(app->_is_minimized);
}

TEST_F(AppWindowTest, StartsOnTheDownloadSectionWithTheReadyStatusInMutedText) {
    make_app();
    EXPECT_EQ(app->current_section, "downloader");
    EXPECT_THAT(mapped_sections(), ElementsAre("downloader"));
    EXPECT_THAT(active_items(), ElementsAre("downloader"));
    EXPECT_EQ(cget(app->status_label, "-text"), "Tarvelo Pro v1.1.12 - Ready");
    EXPECT_EQ(cget(app->status_label, "-fg"), COLORS.text_muted);
    // Collected in the order app->sections yields them, so the final comparison checks the order
    // as well as the set of keys.
    std::vector<std::string> keys;
    for (const auto& [key, frame] : app->sections) {
        keys.push_back(key);
        // Built when first shown.
        EXPECT_EQ(frame.empty(), key != "downloader") << key;
    }
    EXPECT_THAT(keys, ElementsAreArray(SECTION_KEYS));
}

// Walks through all nine sections, then an unknown name, then library twice, and checks the whole
// frame after each step.
TEST_F(AppWindowTest, EverySwitchLeavesOneSectionAndOneItemShownAboveTheStatusLine) {
    make_app();
    std::vector<std::string> names = SECTION_KEYS;
    // An unknown name is still stored in current_section, but it leaves no section mapped and no
    // item active.
    names.push_back("no-such-section");
    // Coming right after the unknown name, this shows that a blank window recovers; the repeat
    // shows that choosing the section already on screen does not hide it.
    names.push_back("library");
    names.push_back("library");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        app->_show_section(name);
        // Tk works out geometry in idle callbacks, so mapping and positions are only up to date
        // after this.
        tk::pump_idle(interp);
        EXPECT_EQ(app->current_section, name);
        const bool known = name != "no-such-section";
        EXPECT_EQ(mapped_sections(),
                  known ? std::vector<std::string>{name} : std::vector<std::string>{});
        EXPECT_EQ(active_items(),
                  known ? std::vector<std::string>{name} : std::vector<std::string>{});
        for (const SidebarItem& b : app->sidebar_buttons) {
            expect_look(b, b.key == name);
        }
        // The status line and the footer stay at the foot whatever is shown.
        EXPECT_TRUE(mapped(app->status_label));
        EXPECT_TRUE(mapped(".footer"));
        // Root coordinates are used because the section frames and the status line need not share
        // a parent, which would make their plain y values incomparable.
        const long long status_y = interp.call_int({"winfo", "rooty", app->status_label});
        for (const auto& [key, frame] : app->sections) {
            if (!frame.empty() && mapped(frame)) {
                // Top plus height is the section's lower edge. It may touch the status line but
                // not run under it, or out of the window.
                EXPECT_LE(interp.call_int({"winfo", "rooty", frame}) +
                              interp.call_int({"winfo", "height", frame}),
                          status_y);
            }
        }
        // The footer starts 719 pixels below the top of the window, on the last pixel row of the
        // 720.
        EXPECT_EQ(interp.call_int({"winfo", "rooty", ".footer"}) + 1,
                  interp.call_int({"winfo", "rooty", "."}) + 720);
    }
}

// Tk delivers a click to the widget under the pointer, not to the frame around it, so an item
// whose parts are not all wired up would have dead spots. The five parts are clicked one by one to
// find them.
TEST_F(AppWindowTest, ClickAnywhereOnAnItemShowsItsSection) {
    make_app();
    const SidebarItem& library = app->sidebar_buttons.at(7);
    ASSERT_EQ(library.key, "library");
    for (const std::string& widget :
         {library.item, library.bar, library.content, library.icon_lbl, library.text_lbl}) {
        SCOPED_TRACE(widget);
        // Without going back first, the second and later clicks would pass on the state left by
        // the click before.
        app->_show_section("downloader");
        click(widget);
        EXPECT_EQ(app->current_section, "library");
        EXPECT_THAT(mapped_sections(), ElementsAre("library"));
        EXPECT_THAT(active_items(), ElementsAre("library"));
    }
}

// The screen section comes up twice, with others between, so the rows cover a first start, a stop
// on leaving and a restart on coming back.
TEST_F(AppWindowTest, SectionsRunTheirPreviewsOnlyWhileShown) {
    struct Row {
        std::string name;
        bool screen_preview;
    };
    const std::vector<Row> rows = {
        {"webcam", false}, {"screen", true}, {"audio", false}, {"library", false}, {"screen", true},
    };
    make_app();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        app->_show_section(row.name);
        // A running preview has its grab under way or its next step armed.
        const ScreenRecorderScreen& screen = screen_recorder();
        // Either sign counts: between two steps only the job is set, and during a grab only the
        // pending flag may be.
        EXPECT_EQ(screen.preview_grab_pending || screen.preview_job.has_value(),
                  row.screen_preview);
    }
}

// First a scan that finds no ffmpeg, held open by a latch while recorder sections are switched,
// then one that succeeds. Only success sets _devices_loaded, and that flag is what stops further
// scans.
TEST_F(AppWindowTest, DeviceScanRunsOnceUntilAScanHasFoundFfmpeg) {
    device_scan_result.error = core::ScanError::ffmpeg_not_found;
    // Has to be in place before a recorder section starts a scan. It keeps that scan running until
    // count_down, so the two later switches really meet a scan under way.
    scan_gate = std::make_shared<std::latch>(1);
    make_app();
    app->_show_section("audio");
    app->_show_section("webcam");  // the first scan still runs
    app->_show_section("screen");
    scan_gate->count_down();
    // Waits for loading to end rather than for loaded to be set: a failed scan never sets the
    // latter and the wait would run out.
    EXPECT_TRUE(tk::pump_until(
        interp, [&] { return !app->recorder_devices._devices_loading; }, DEADLINE));
    // Three recorder sections were shown, yet there was one scan.
    EXPECT_EQ(device_scans, 1);
    EXPECT_FALSE(app->recorder_devices._devices_loaded);

    // That scan found no ffmpeg: the next recorder section shown scans again.
    device_scan_result.error.reset();
    // Screen is still the current section, so it is left first to make the next line a fresh
    // showing.
    app->_show_section("library");
    app->_show_section("screen");
    EXPECT_TRUE(tk::pump_until(
        interp, [&] { return app->recorder_devices._devices_loaded; }, DEADLINE));
    EXPECT_EQ(device_scans, 2);
    // Visits after a successful scan reuse its result; the count stays at two.
    for (const char* name : {"screen", "audio", "webcam", "downloader"}) {
        app->_show_section(name);
    }
    tk::pump_idle(interp);
    EXPECT_EQ(device_scans, 2);
}

// The level picks only the colour. An unknown level such as "shouting" gets the same colour as
// "info", and so does a call without a level.
TEST_F(AppWindowTest, StatusLevelsPickTheirColours) {
    make_app();
    const std::vector<std::pair<std::string, std::string_view>> rows = {
        {"info", COLORS.text_secondary},
        {"success", COLORS.success},
        {"warning", COLORS.warning},
        {"error", COLORS.error},
        {"shouting", COLORS.text_secondary}};
    for (const auto& [level, color] : rows) {
        SCOPED_TRACE(level);
        // Brackets and a dollar sign would be run or substituted by Tcl if the text were evaluated
        // as a script; they must reach the label as typed.
        app->_show_status("text at " + level + " [exit 1] $x", level);
        EXPECT_EQ(cget(app->status_label, "-text"), "text at " + level + " [exit 1] $x");
        EXPECT_EQ(cget(app->status_label, "-fg"), color);
    }
    app->_show_status("plain");
    EXPECT_EQ(cget(app->status_label, "-fg"), COLORS.text_secondary);
}

// A download reads as done; a history that could not be written (a folder in the file's
// place stands in for a full disk) must not pass unseen.
TEST_F(AppWindowTest, AHistoryThatCannotBeSavedIsToldOnTheStatusLine) {
    make_app();
    // Creates the history path itself as a folder, and one that is not empty, so it cannot be
    // replaced by a file of that name either.
    std::filesystem::create_directories(core::HistoryStore::file_path() / "occupied");
    app->history._add_to_history(core::DownloadResult{.title = "clip"});
    // The success text goes up after the failed save was set off. The warning must therefore
    // arrive later, through the event loop, and replace it; set directly inside _add_to_history it
    // would be overwritten here and the wait below would fail.
    app->_show_status(app->t("download_complete"), "success");
    const std::string warning =
        "No se pudo guardar el historial de descargas (¿disco lleno?). Se volverá a "
        "intentar con el próximo cambio.";
    EXPECT_TRUE(tk::pump_until(
        interp, [&] { return cget(app->status_label, "-text") == warning; }, DEADLINE));
    EXPECT_EQ(cget(app->status_label, "-fg"), COLORS.warning);
}

// Counts refreshes through three showings of the root: the first one and two rounds of withdraw
// and deiconify, so 1, 2, 3.
TEST_F(AppWindowTest, HidingAndShowingTheRootTrackMinimisingAndRefreshThePlaylist) {
    make_app();
    EXPECT_TRUE(tk::pump_until(
        interp, [&] { return app->playlist_refreshes == 1; },
        DEADLINE));  // the first showing counts too
    // Packing sections shows and hides widgets inside the root: no effect.
    for (const char* name : {"library", "downloader", "gif"}) {
        // A toplevel's bindings also receive the map and unmap events of the widgets inside it, so
        // the handler has to tell the root's own events from these.
        app->_show_section(name);
        tk::pump_idle(interp);
    }
    EXPECT_FALSE(app->_is_minimized);

    interp.call({"wm", "withdraw", "."});
    EXPECT_TRUE(tk::pump_until(
        interp, [&] { return app->_is_minimized; }, DEADLINE));
    interp.call({"wm", "deiconify", "."});
    EXPECT_TRUE(tk::pump_until(
        interp, [&] { return !app->_is_minimized; }, DEADLINE));
    // The second round does not wait for the flag, only for idle work, so a quick hide and show
    // must still count as one more refresh.
    interp.call({"wm", "withdraw", "."});
    tk::pump_idle(interp);
    interp.call({"wm", "deiconify", "."});
    EXPECT_TRUE(tk::pump_until(
        interp, [&] { return app->playlist_refreshes == 3; }, DEADLINE));
    EXPECT_FALSE(app->_is_minimized);
    // The condition is never true, so this just runs the event loop for 150 ms, long enough for a
    // surplus refresh to show up in the count.
    tk::pump_until(
        interp, [] { return false; }, std::chrono::milliseconds(150));
    EXPECT_EQ(app->playlist_refreshes, 3);
}

TEST_F(AppWindowTest, StartupTimersFireOnceEachWelcomeFirstThenToolsThenUpdates) {
    // Without hide_welcome in the settings the welcome window opens, which this test needs.
    testkit::write_file(settings_file(), "{}");
    const auto started = std::chrono::steady_clock::now();
    // Built and shown in two steps, so that on_call is hooked up before the timers can fire.
    build_app({.base_dir = source_base_dir()});
    bool welcome_before_tools = false;
    app->on_call = [&](const std::string& name) {
        if (name == "check_deps") {
            // One toplevel at the moment of the tools check means the welcome window is already
            // open.
            welcome_before_tools = toplevels().size() == 1;
        }
    };
    show_app();
    EXPECT_TRUE(tk::pump_until(
        interp, [&] { return app->count("auto_check_updates") == 1; }, DEADLINE));
    // The clock was read before the window was built, so the measured time can only be longer than
    // the timer's own delay and the lower bound holds on a slow machine.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
    EXPECT_TRUE(welcome_before_tools);
    std::vector<std::string> timer_calls;
    for (const std::string& call : app->calls) {
        if (call.find("check") != std::string::npos) {
            timer_calls.push_back(call);
        }
    }
    // An exact list proves the order and also that neither check ran twice.
    EXPECT_THAT(timer_calls, ElementsAre("check_deps@downloader", "auto_check_updates@downloader"));
    EXPECT_EQ(toplevels().size(), 1u);
}

TEST_F(AppWindowTest, SidebarReadsInTheLanguageOfTheStartAndFallsBackToSpanish) {
    const std::vector<std::string> spanish = {
        "Descargador", "Grabador de pantalla", "Captura de audio", "Captura de video",
        "Conversor",   "Creador GIF",          "Playlists",        "Biblioteca",
        "IA Tools"};
    const std::vector<std::string> english = {"Downloader",    "Screen Recorder", "Audio Capture",
                                              "Video Capture", "Converter",       "GIF Creator",
                                              "Playlists",     "Library",         "AI Tools"};
    // Spanish is expected for a missing language, an unknown one and a value of the wrong type; a
    // number where text belongs must not stop the start.
    const std::vector<std::pair<std::string, std::vector<std::string>>> rows = {
        {R"({"hide_welcome": true})", spanish},
        {R"({"hide_welcome": true, "language": "en"})", english},
        {R"({"hide_welcome": true, "language": "xx"})", spanish},
        {R"({"hide_welcome": true, "language": 5})", spanish},
    };
    for (const auto& [file, texts] : rows) {
        SCOPED_TRACE(file);
        // The previous window is destroyed before the next is built on the same root, and the file
        // is written in between because the language is taken from it at the start.
        app.reset();
        testkit::write_file(settings_file(), file);
        make_app();
        EXPECT_EQ(item_texts(), texts);
    }
}

TEST_F(AppWindowTest, SidebarIsAFixedColumnWithTheVersionAtItsFoot) {
    testkit::write_file(settings_file(), R"({"hide_welcome": true, "language": "hi"})");
    make_app();
    const std::string sidebar = ".body.sidebar";
    EXPECT_EQ(interp.call_int({"winfo", "width", sidebar}), 225);
    EXPECT_EQ(interp.call_int({"winfo", "height", sidebar}),
              interp.call_int({"winfo", "height", app->body_frame}));
    // Starts below zero so that a first item at y 0 passes.
    long long last_y = -1;
    for (const SidebarItem& b : app->sidebar_buttons) {
        const long long y = interp.call_int({"winfo", "y", b.item});
        EXPECT_GT(y, last_y) << b.key;
        last_y = y;
    }
    const std::string version = sidebar + ".version";
    EXPECT_EQ(cget(version, "-text"), "v1.1.12");
    EXPECT_GT(interp.call_int({"winfo", "y", version}), last_y);
    // Position plus height plus a margin of 10 pixels reaches exactly the sidebar's lower edge.
    EXPECT_EQ(interp.call_int({"winfo", "y", version}) +
                  interp.call_int({"winfo", "height", version}) + 10,
              interp.call_int({"winfo", "height", sidebar}));
}

// The base folder is empty, so no picture can be found. Icon labels stay mapped with no image, and
// names, texts and clicks work as usual.
TEST_F(AppWindowTest, WithoutAssetsTheWindowIsCompleteButForImages) {
    testkit::TempDir base{"tarvelo-noassets"};
    make_app({.base_dir = base.path()});
    for (const SidebarItem& b : app->sidebar_buttons) {
        EXPECT_EQ(b.icon_dark, nullptr);
        EXPECT_EQ(cget(b.icon_lbl, "-image"), "");
        EXPECT_TRUE(mapped(b.icon_lbl));
        EXPECT_FALSE(cget(b.text_lbl, "-text").empty());
    }
    click(app->sidebar_buttons.at(4).text_lbl);
    EXPECT_EQ(app->current_section, "converter");
    EXPECT_EQ(cget(".header.name", "-text"), "Tarvelo Pro");
}

TEST_F(AppWindowTest, BrokenWindowIconIsIgnored) {
    testkit::TempDir base{"tarvelo-badicon"};
    std::filesystem::create_directories(base / "assets");
    // The file carries a PNG signature and then plain text, so it is found and recognisable as PNG
    // but cannot be decoded.
    testkit::write_file(base / "assets" / "icon.png", "\x89PNG\r\n\x1a\n but nothing after");
    make_app({.base_dir = base.path()});
    EXPECT_EQ(interp.call({"wm", "title", "."}), "Tarvelo Pro v1.1.12");
    EXPECT_EQ(app->sections.size(), 9u);
}

TEST_F(AppWindowTest, WithIconsEveryItemShowsItsDarkIcon) {
    make_app();
    for (const SidebarItem& b : app->sidebar_buttons) {
        SCOPED_TRACE(b.key);
        ASSERT_NE(b.icon_dark, nullptr);
        EXPECT_EQ(b.icon_dark->width(), 22);
        EXPECT_EQ(cget(b.icon_lbl, "-image"), b.icon_dark->name());
    }
    // An active item keeps the same dark icon; only its colours change.
    app->_show_section("gif");
    EXPECT_EQ(cget(app->sidebar_buttons.at(5).icon_lbl, "-image"),
              app->sidebar_buttons.at(5).icon_dark->name());
}

TEST_F(AppWindowTest, TheHistoryOnDiskIsListedByTheLibraryWhenFirstShown) {
    // Written before the window is built, since the history is expected in memory before the
    // library is first shown.
    testkit::write_file(
        core::HistoryStore::file_path(),
        R"([{"title": "Old clip", "file": "/nowhere/old.mp4", "platform": "vimeo"}])");
    make_app();
    ASSERT_EQ(app->history.download_history.size(), 1u);
    app->_show_section("library");
    // The library packs one row per history entry, so the packed children can be counted as
    // entries.
    const auto rows = interp.call_list({"pack", "slaves", app->library->_lib_inner});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(cget(rows[0] + ".inner.text.title", "-text"), "Old clip");
    // The download section is the real screen, with its one module.
    ASSERT_EQ(app->downloader->slots.size(), 1u);
    EXPECT_EQ(interp.call({"winfo", "class", app->downloader->slots[0]->url_entry}), "Entry");
}

TEST_F(AppWindowTest, DestroyingTheWindowObjectTakesItsWidgetsAndTimers) {
    testkit::write_file(settings_file(), "{}");
    // The window is built but the event loop does not run before the reset, so the 50 ms timers
    // are still pending when it is destroyed.
    build_app({.base_dir = source_base_dir(),
               .startup_delays = {std::chrono::milliseconds(50), std::chrono::milliseconds(50),
                                  std::chrono::milliseconds(50)}});
    app.reset();
    EXPECT_TRUE(interp.call_list({"winfo", "children", "."}).empty());
    // The root outlives the window object, so its menu option has to be cleared and not left
    // naming a destroyed menu.
    EXPECT_EQ(cget(".", "-menu"), "");
    // The welcome timer died with the window: nothing opens later.
    tk::pump_until(
        interp, [] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(interp.call_list({"winfo", "children", "."}).empty());
}

}  // namespace
}  // namespace tarvelo::gui::testing
