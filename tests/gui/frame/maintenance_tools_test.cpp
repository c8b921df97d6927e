// The tools check after start and the menu's refresh of yt-dlp, over a scripted tool
// engine: what the status line says, at which level and in which order, and what the
// download buttons do meanwhile.
#include <gtest/gtest.h>

#include "gui/frame/maintenance_fixture.h"

namespace tarvelo::gui::testing {
namespace {

using namespace std::chrono_literals;

// Leaves the byte count at its default; without a percent the report carries just its text.
core::jobs::Progress stage(std::string text, std::optional<double> percent = std::nullopt) {
    core::jobs::Progress progress;
    progress.stage = std::move(text);
    progress.percent = percent;
    return progress;
}

TEST_F(MaintenanceTest, BothToolsPresentChecksVersionsOffTheTkThreadThenRefreshesSilently) {
    engines.issues = {"yt-dlp not working properly", "Could not verify ffmpeg"};
    // Made before the check starts, as the worker looks at the pointer only once. If the check ran
    // on the Tk thread, _check_deps below would block at this gate and the test would never get to
    // open it.
    engines.version_gate = std::make_shared<Gate>();
    make_maintained_app();
    const std::string before = status_text();

    maintenance->_check_deps();
    // The window keeps answering while the version check waits.
    int turns = 0;
    // A timer that fires while the gate is still shut proves that the event loop turns.
    interp.after(1ms, [&] { ++turns; });
    EXPECT_TRUE(pump_until([&] { return turns == 1; }));
    EXPECT_EQ(status_text(), before);
    EXPECT_EQ(engines.silent_refreshes, 0);

    engines.version_gate->open();
    // The refresh comes after the issues are shown, so once it is counted the status line can be
    // read without waiting. Of the two issues, the first is the one the line holds.
    EXPECT_TRUE(pump_until([&] { return engines.silent_refreshes == 1; }));
    EXPECT_EQ(status_text(), "yt-dlp not working properly");
    EXPECT_EQ(status_color(), COLORS.warning);
    EXPECT_EQ(button_states(), std::vector<std::string>{"normal"});
    EXPECT_TRUE(engines.installs.empty());
}

TEST_F(MaintenanceTest, NoIssuesLeavesTheStatusLineAlone) {
    make_maintained_app();
    const std::string before = status_text();
    maintenance->_check_deps();
    // The silent refresh marks the end of the check; comparing the text any earlier would pass
    // without proving anything.
    EXPECT_TRUE(pump_until([&] { return engines.silent_refreshes == 1; }));
    EXPECT_EQ(status_text(), before);
}

// One install case: whether ffmpeg was there, the error left by the last device scan (none if no
// scan has failed), and whether a new scan must follow.
struct InstallRow {
    const char* name;
    bool ffmpeg_present;
    std::optional<std::string> scan_error;
    bool rescan;
};

// WithParamInterface adds GetParam to the same fixture the plain tests use.
class InstallTable : public MaintenanceTest, public ::testing::WithParamInterface<InstallRow> {};

TEST_P(InstallTable, InstallHoldsTheButtonsBackStampsAndRescansOnlyAfterFfmpegNotFound) {
    const InstallRow& row = GetParam();
    engines.ffmpeg_present = row.ffmpeg_present;
    engines.ytdlp_present = false;
    // Cut from the default 5000 ms, because the test waits for the success text to be cleared.
    installed_text_time = 50ms;
    // The scan after the install is held until the end: its result has a say on the
    // status line of its own.
    scan_gate = std::make_shared<std::latch>(1);
    make_maintained_app();
    // Put straight into the built window, in place of running a scan that fails.
    app->recorder_devices._devices_scan_error = row.scan_error;

    maintenance->_check_deps();
    EXPECT_EQ(status_text(), "Instalando componentes necesarios...");
    EXPECT_EQ(status_color(), COLORS.warning);
    EXPECT_EQ(button_states(), std::vector<std::string>{"disabled"});
    // An assertion that stops the test, since front() on an empty vector is undefined.
    ASSERT_EQ(engines.installs.size(), 1u);
    EXPECT_EQ(engines.silent_refreshes, 0);
    EXPECT_EQ(engines.version_checks, 0);

    // Provisioning's English texts come as they are, on its workers.
    const core::ToolCallbacks callbacks = engines.installs.front();
    // Called from another thread as an engine would; the text reaches the label only when
    // status_becomes pumps. The percent of 45.0 is appended as "45%".
    std::thread([callbacks] {
        callbacks.on_progress(stage("Downloading yt-dlp...", 45.0));
    }).join();
    EXPECT_TRUE(status_becomes("Downloading yt-dlp... 45%"));
    EXPECT_EQ(status_color(), COLORS.warning);

    std::thread([callbacks] { callbacks.on_done(true); }).join();
    // The stamp must be in place by the time the buttons are back, as it is checked next without
    // waiting.
    EXPECT_TRUE(pump_until([&] { return button_states().front() == "normal"; }));
    EXPECT_EQ(engines.stamps, 1);
    // Only "ffmpeg_not_found" leads to a rescan, whichever tool was missing: the first row has
    // ffmpeg present and still rescans, while a timeout or another failure does not.
    if (row.rescan) {
        // The new scan says on the status line that it runs.
        EXPECT_TRUE(pump_until([&] { return device_scans == 1; }));
        EXPECT_EQ(status_text(), "Detectando dispositivos...");
    } else {
        EXPECT_EQ(device_scans, 0);
        EXPECT_EQ(status_text(), "Componentes instalados correctamente.");
        EXPECT_EQ(status_color(), COLORS.success);
    }
    // The success text goes after its time, whatever the line then shows.
    app->_show_status("otra cosa", "info");
    // The 50 ms timer began with the success and does not look at the text, so it wipes "otra
    // cosa" as well.
    EXPECT_TRUE(status_becomes(""));
    EXPECT_EQ(engines.silent_refreshes, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, InstallTable,
    ::testing::Values(InstallRow{"ytdlp_only_after_ffmpeg_not_found", true, "ffmpeg_not_found",
                                 true},
                      InstallRow{"ffmpeg_after_ffmpeg_not_found", false, "ffmpeg_not_found", true},
                      InstallRow{"ffmpeg_after_timeout", false, "scan_timeout", false},
                      InstallRow{"ffmpeg_after_scan_failed", false, "scan_failed", false},
                      InstallRow{"ffmpeg_no_scan_yet", false, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MaintenanceTest, FailedInstallShowsEachErrorThenTheEndAndGivesTheButtonsBack) {
    engines.ffmpeg_present = false;
    engines.ytdlp_present = false;
    // Short enough that a clearing timer started by mistake would fire well within the 50 ms
    // waited at the end.
    installed_text_time = 10ms;
    make_maintained_app();
    // The one error that would bring a rescan after a success, so device_scans staying at 0 shows
    // that the failure prevented it.
    app->recorder_devices._devices_scan_error = "ffmpeg_not_found";
    maintenance->_check_deps();
    ASSERT_EQ(engines.installs.size(), 1u);
    const core::ToolCallbacks callbacks = engines.installs.front();

    callbacks.on_error("Failed to download yt-dlp: offline");
    EXPECT_TRUE(status_becomes("Failed to download yt-dlp: offline"));
    EXPECT_EQ(status_color(), COLORS.error);
    // An error alone does not end the install: several may come, and the buttons wait for on_done.
    EXPECT_EQ(button_states(), std::vector<std::string>{"disabled"});

    callbacks.on_done(false);
    EXPECT_TRUE(status_becomes("Error al instalar componentes. Verifica tu conexion."));
    EXPECT_EQ(status_color(), COLORS.error);
    EXPECT_EQ(button_states(), std::vector<std::string>{"normal"});
    EXPECT_EQ(engines.stamps, 0);
    EXPECT_EQ(device_scans, 0);
    // No clearing timer after a failure.
    int turns = 0;
    interp.after(50ms, [&] { ++turns; });
    EXPECT_TRUE(pump_until([&] { return turns == 1; }));
    EXPECT_EQ(status_text(), "Error al instalar componentes. Verifica tu conexion.");
}

TEST_F(MaintenanceTest, InstallWithoutSlotsStillRuns) {
    engines.ytdlp_present = false;
    // Without sections there is no downloader, so holding the buttons back and giving them back
    // must both cope with having none.
    make_maintained_app({.base_dir = source_base_dir(), .sections = {}});
    ASSERT_EQ(app->downloader, nullptr);
    maintenance->_check_deps();
    ASSERT_EQ(engines.installs.size(), 1u);
    engines.installs.front().on_done(true);
    EXPECT_TRUE(status_becomes("Componentes instalados correctamente."));
    EXPECT_EQ(engines.stamps, 1);
}

// Checks every write to the status line, repeats included. The first text comes from the menu
// entry itself and the second, identical, from the "updating_ytdlp" report. Known stage keys are
// translated, while the engine's own English texts pass through in both languages.
TEST_F(MaintenanceTest, MenuRefreshShowsEachStepTranslated) {
    struct Row {
        const char* language;
        std::vector<std::string> success;  // every text in order
        std::vector<std::string> failure;
    };
    const std::vector<Row> rows = {
        {"es",
         {"Actualizando yt-dlp...", "Actualizando yt-dlp...", "Downloading yt-dlp... 12.3 MB",
          "yt-dlp actualizado correctamente.", "yt-dlp actualizado correctamente."},
         {"Actualizando yt-dlp...", "Actualizando yt-dlp...", "Error: Failed to update yt-dlp",
          "Error al actualizar yt-dlp."}},
        {"en",
         {"Updating yt-dlp...", "Updating yt-dlp...", "Downloading yt-dlp... 12.3 MB",
          "yt-dlp updated successfully.", "yt-dlp updated successfully."},
         {"Updating yt-dlp...", "Updating yt-dlp...", "Error: Failed to update yt-dlp",
          "Error updating yt-dlp."}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.language);
        // The old window goes before its settings file is rewritten and its Settings replaced;
        // clearing `refreshes` lets the counts below start from 1 for each language.
        app.reset();
        engines.refreshes.clear();
        testkit::write_file(
            settings_file(),
            std::string(R"({"hide_welcome": true, "language": ")") + row.language + "\"}");
        make_maintained_app();
        // Each status change, with its colour, as the line shows it.
        std::vector<std::pair<std::string, std::string>> seen;
        // The trace fires after each command on the label. Tcl suspends it while its handler runs,
        // so the two cget calls inside add no entries, but calling status_text() from the test
        // body would; the checks below therefore read only `seen`.
        interp.call(
            {"trace", "add", "execution", app->status_label, "leave",
             interp.command([&](const auto&) { seen.emplace_back(status_text(), status_color()); },
                            app->status_label)});

        // Menu entries 2: Tools > Update yt-dlp.
        interp.call({".menubar.tools", "invoke", 2});
        ASSERT_EQ(engines.refreshes.size(), 1u);
        const core::ToolCallbacks ok = engines.refreshes.back();
        std::thread([ok] {
            ok.on_progress(stage("updating_ytdlp"));
            core::jobs::Progress bytes = stage("Downloading yt-dlp...");
            // Shown in units of 1048576 bytes: 12900000 / 1048576 is about 12.30, hence "12.3 MB".
            // No percent is set, so the line shows the amount instead.
            bytes.bytes_done = 12'900'000;
            ok.on_progress(bytes);
            ok.on_progress(stage("ytdlp_updated"));
            ok.on_done(true);
        }).join();
        // Waits for the exact count, which also keeps the indexes used below within range.
        ASSERT_TRUE(pump_until([&] { return seen.size() == row.success.size(); }));
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].first, row.success[i]) << i;
        }
        EXPECT_EQ(seen.front().second, COLORS.text_secondary);
        // Same text as the last entry, but still a progress step; only on_done(true) brings the
        // success colour.
        EXPECT_EQ(seen[3].second, COLORS.text_secondary);
        EXPECT_EQ(seen.back().second, COLORS.success);

        // Emptied so that indexes start at 0 again. `refreshes` is kept, which is why two are
        // expected next.
        seen.clear();
        interp.call({".menubar.tools", "invoke", 2});
        ASSERT_EQ(engines.refreshes.size(), 2u);
        const core::ToolCallbacks failing = engines.refreshes.back();
        std::thread([failing] {
            failing.on_progress(stage("updating_ytdlp"));
            // The message is shown untranslated after "Error: ", and on_done(false) then puts the
            // translated ending over it.
            failing.on_error("Failed to update yt-dlp");
            failing.on_done(false);
        }).join();
        ASSERT_TRUE(pump_until([&] { return seen.size() == row.failure.size(); }));
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].first, row.failure[i]) << i;
        }
        EXPECT_EQ(seen[2].second, COLORS.error);
        EXPECT_EQ(seen.back().second, COLORS.error);
    }
}

TEST_F(MaintenanceTest, ReportsAfterTheWindowIsGoneAreDropped) {
    engines.ytdlp_present = false;
    make_maintained_app();
    maintenance->_check_deps();
    // A copy, fired after the window is gone: the callbacks must not touch the destroyed
    // maintenance object.
    const core::ToolCallbacks callbacks = engines.installs.front();
    app.reset();
    callbacks.on_progress(stage("Downloading yt-dlp...", 10.0));
    callbacks.on_done(true);
    // Gives a post queued by mistake the chance to run before the stamp count is checked.
    tk::pump_idle(interp);
    EXPECT_EQ(engines.stamps, 0);
}

}  // namespace
}  // namespace tarvelo::gui::testing
