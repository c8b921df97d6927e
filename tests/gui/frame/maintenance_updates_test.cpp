// The update checks, the banner, the confirmation, the update window and the hand-over,
// over a scripted self-update engine and scripted dialogs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui/frame/maintenance_fixture.h"
#include "gui/recorder/audio_capture.h"
#include "gui/recorder/recording.h"
#include "gui/recorder/screen_recorder.h"

namespace tarvelo::gui::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using tk::DialogKind;

// The whole question for 1.2.0 when the release has no notes. Tests with notes append a blank line
// and the trimmed notes to it.
const std::string CONFIRM_120 =
    "Hay una nueva versión disponible: v1.2.0.\n\n¿Deseas descargarla e instalarla ahora? El "
    "programa se cerrará y se reiniciará solo cuando termine.";

// Each test scripts what the engine and the dialogs will answer, then triggers the app through its
// menu, its banner or a direct call, and pumps Tk until the effect shows. The answers come from
// outside the current call, so checking right after a trigger sees the state before them.
class UpdatesTest : public MaintenanceTest {
  protected:
    // Runs a manual check as the menu does and waits for its answer.
    void manual_check() {
        // Counted before the click, so that a box left from an earlier check in the same test does
        // not pass for this one's answer.
        const std::size_t before = dialogs.calls().size();
        interp.call({".menubar.help", "invoke", 1});
        // No event has been pumped yet, so the click itself must have set this text.
        EXPECT_EQ(status_text(), app->t("checking_updates"));
        // Ends on a new box of whatever kind. A check that stays silent runs into the time limit
        // and fails here.
        EXPECT_TRUE(pump_until([&] { return dialogs.calls().size() > before; }));
    }
    // Tk lists the packed widgets in packing order, so neighbours in this list are neighbours in
    // the layout.
    std::vector<std::string> root_packing() { return interp.call_list({"pack", "slaves", "."}); }
    // Needs at least one recorded box, since back() of an empty list is undefined.
    const tk::DialogCall& last_dialog() { return dialogs.calls().back(); }
};

TEST_F(UpdatesTest, SilentCheckShowsTheBannerBeforeTheBodyAndAsksNothing) {
    // Silent checks read silent_answer, manual ones the answers queue. An answer is the update
    // info plus a failure text.
    engines.silent_answer = {newer("1.2.0-rc.1"), {}};
    make_maintained_app();
    // A text left standing beforehand, so that the empty status line below shows that the check
    // cleared it.
    app->_show_status("Downloading yt-dlp... 45%", "warning");

    maintenance->_auto_check_updates();
    ASSERT_TRUE(pump_until([&] { return app->update_banner.has_value(); }));
    // Tk maps packed widgets in idle time, and mapped() below would say no without this turn.
    tk::pump_idle(interp);
    EXPECT_EQ(status_text(), "");
    EXPECT_TRUE(dialogs.calls().empty());
    const std::string banner = *app->update_banner;
    const auto packing = root_packing();
    const auto at = std::find(packing.begin(), packing.end(), banner);
    ASSERT_NE(at, packing.end());
    // Guards the look at the next widget: a banner packed last would have no neighbour to compare
    // with the body.
    ASSERT_NE(at + 1, packing.end());
    EXPECT_EQ(*(at + 1), app->body_frame);
    EXPECT_TRUE(mapped(banner));
    EXPECT_EQ(cget(maintenance->banner()->_update_banner_label(), "-text"),
              "🔔 Nueva versión disponible: v1.2.0-rc.1");
    EXPECT_EQ(cget(maintenance->banner()->_update_banner_btn(), "-text"), "Actualizar");
    // The info is kept with the banner, because its button may be pressed long after the check
    // ended.
    EXPECT_EQ(app->_pending_update_info, newer("1.2.0-rc.1"));
}

TEST_F(UpdatesTest, SilentCheckThatFailsOrFindsNothingChangesNothingButTheStatusLine) {
    make_maintained_app();
    // No info together with a text is the form of a failed check. The silent kind reports neither,
    // and the older status text survives.
    engines.silent_answer = {std::nullopt, "No se pudo conectar (3 intentos):"};
    app->_show_status("algo", "warning");
    maintenance->_auto_check_updates();
    tk::pump_idle(interp);
    EXPECT_EQ(status_text(), "algo");

    // This check succeeds but offers the running version, 1.1.12, with available turned off. It
    // clears the status line and still makes no banner.
    core::UpdateInfo same = newer("1.1.12");
    same.available = false;
    engines.silent_answer = {same, {}};
    maintenance->_auto_check_updates();
    EXPECT_TRUE(status_becomes(""));
    EXPECT_FALSE(app->update_banner);
    EXPECT_TRUE(dialogs.calls().empty());
}

TEST_F(UpdatesTest, ManualCheckAnswersWithTheExactBoxTexts) {
    struct Row {
        const char* name;
        ScriptedEngines::Answer answer;
        DialogKind kind;
        std::string message;
    };
    core::UpdateInfo same = newer("1.1.12");
    same.available = false;
    const std::string cannot =
        "No se pudo conectar con el servidor de actualizaciones. Verifica tu conexión a "
        "internet e inténtalo de nuevo más tarde.";
    const std::vector<Row> rows = {
        {"up to date", {same, {}}, DialogKind::info, "Ya tienes la última versión (v1.1.12)."},
        {"failure with text",
         {std::nullopt, "La firma de version.json no es válida."},
         DialogKind::error,
         cannot + "\n\nDetalle técnico:\nLa firma de version.json no es válida."},
        {"failure without text", {std::nullopt, ""}, DialogKind::error, cannot},
    };
    make_maintained_app();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A check uses up its answer, so the queue is filled anew for each row.
        engines.answers = {row.answer};
        manual_check();
        EXPECT_EQ(last_dialog().kind, row.kind);
        EXPECT_EQ(last_dialog().title, "Tarvelo Pro");
        EXPECT_EQ(last_dialog().message, row.message);
        // The checking text must be gone after a good answer as well as after a failed one.
        EXPECT_EQ(status_text(), "");
    }
    EXPECT_FALSE(app->update_banner);
}

TEST_F(UpdatesTest, FailureDetailSeparatorStaysSpanishInEnglish) {
    // Written before the app is made, because the language is taken from the settings at that
    // point.
    testkit::write_file(settings_file(), R"({"hide_welcome": true, "language": "en"})");
    make_maintained_app();
    engines.answers = {{std::nullopt, "boom"}};
    manual_check();
    EXPECT_EQ(last_dialog().message,
              "Could not reach the update server. Check your internet connection and try again "
              "later.\n\nDetalle técnico:\nboom");
}

TEST_F(UpdatesTest, BannerIsBuiltOnceHiddenByItsCrossAndBroughtBackByAManualCheck) {
    make_maintained_app();
    maintenance->_show_update_banner(newer("1.2.0"));
    const std::string banner = *app->update_banner;
    const std::string label = maintenance->banner()->_update_banner_label();
    const auto children = interp.call_list({"winfo", "children", banner});
    // Label, update button and cross. The search for the cross below works by elimination and
    // needs exactly these three.
    ASSERT_EQ(children.size(), 3u);

    // A second showing changes the text in place and does not pack it again.
    maintenance->_show_update_banner(newer("1.3.0"));
    // The same path and the same children mean that the widgets were reused and not rebuilt.
    EXPECT_EQ(*app->update_banner, banner);
    EXPECT_EQ(interp.call_list({"winfo", "children", banner}), children);
    EXPECT_EQ(cget(label, "-text"), "🔔 Nueva versión disponible: v1.3.0");
    const auto packed = root_packing();
    EXPECT_EQ(std::count(packed.begin(), packed.end(), banner), 1);

    // The cross is the button that is neither the update button nor the label.
    std::string cross;
    for (const std::string& child : children) {
        if (child != label && child != maintenance->banner()->_update_banner_btn()) {
            cross = child;
        }
    }
    EXPECT_EQ(cget(cross, "-text"), "✕");
    interp.call({cross, "invoke"});
    tk::pump_idle(interp);
    EXPECT_FALSE(mapped(banner));
    // The cross unpacks the banner without destroying it, which is why a later check can bring the
    // same widget back.
    EXPECT_TRUE(exists(banner));

    engines.answers = {{newer("1.3.0"), {}}};
    // Scripted before the check, since the box takes its answer as it opens.
    dialogs.answer_yes_no(false);
    manual_check();
    tk::pump_idle(interp);
    EXPECT_TRUE(mapped(banner));
    EXPECT_EQ(last_dialog().kind, DialogKind::yes_no);
    const auto packing = root_packing();
    // A plain pack would append the banner after the body, so coming back in front of it takes an
    // explicit position.
    EXPECT_EQ(*(std::find(packing.begin(), packing.end(), banner) + 1), app->body_frame);
    // Answering no leaves the banner up but starts no download.
    EXPECT_EQ(engines.stagings, 0);
}

TEST_F(UpdatesTest, QuestionTrimsTheNotesAndLeavesOneBlankLineBeforeThem) {
    struct Row {
        std::string notes;
        std::string question;
    };
    // Notes of nothing but white space count as none. In the last row the outer blank lines and
    // spaces go, while the line break between the two items stays.
    const std::vector<Row> rows = {
        {"", CONFIRM_120},
        {" \n\t \n", CONFIRM_120},
        {"\n\n  - Arreglos\n- Más rápido  \n\n", CONFIRM_120 + "\n\n- Arreglos\n- Más rápido"},
    };
    make_maintained_app();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.notes);
        // Showing the banner again replaces the kept info, so each row's notes reach the question
        // although the banner is built once.
        maintenance->_show_update_banner(newer("1.2.0", row.notes));
        dialogs.answer_yes_no(false);
        // The banner's button reads the info kept at the click.
        interp.call({maintenance->banner()->_update_banner_btn(), "invoke"});
        tk::pump_idle(interp);
        EXPECT_EQ(last_dialog().kind, DialogKind::yes_no);
        EXPECT_EQ(last_dialog().title, "Tarvelo Pro");
        EXPECT_EQ(last_dialog().message, row.question);
    }
    EXPECT_EQ(engines.stagings, 0);
    EXPECT_TRUE(mapped(*app->update_banner));
}

TEST_F(UpdatesTest, TwoManualChecksOpenOneUpdateWindowThatHoldsTheGrab) {
    // Holds the staging until the test opens it, which keeps the update window on screen for the
    // checks in between.
    engines.stage_gate = std::make_shared<Gate>();
    // Takes effect once the gate opens: the first attempt is meant to fail.
    engines.stage_error = "Archivo demasiado pequeño.";
    make_maintained_app();
    engines.answers = {{newer(), {}}, {newer(), {}}};
    // One yes is enough, as the second check must not get as far as asking.
    dialogs.answer_yes_no(true);
    // Both checks' answers arrive one after the other, as posted calls pass the grab.
    interp.call({".menubar.help", "invoke", 1});
    interp.call({".menubar.help", "invoke", 1});
    ASSERT_TRUE(pump_until([&] {
        // The answers are taken on another thread under this mutex, so the test looks at the queue
        // under it too.
        const std::lock_guard lock(engines.mutex);
        return engines.answers.empty();
    }));
    // Let the second answer reach the window.
    int turns = 0;
    // That no second question comes cannot be waited for directly. A short timer gives the event
    // loop time to deliver the second answer instead.
    interp.after(50ms, [&] { ++turns; });
    ASSERT_TRUE(pump_until([&] { return turns == 1; }));

    // The second answer finds an update already running and is dropped, so one question and one
    // staging remain.
    std::size_t questions = 0;
    for (const auto& call : dialogs.calls()) {
        questions += call.kind == DialogKind::yes_no ? 1 : 0;
    }
    EXPECT_EQ(questions, 1u);
    EXPECT_EQ(engines.stagings, 1);
    const std::string win = maintenance->update_window()->path();
    EXPECT_EQ(toplevels(), std::vector<std::string>{win});
    EXPECT_EQ(interp.call({"grab", "current"}), win);
    EXPECT_EQ(interp.call({"wm", "title", win}), "Tarvelo Pro");
    EXPECT_EQ(interp.call({"wm", "transient", win}), ".");
    EXPECT_EQ(cget(maintenance->update_window()->bar(), "-style"),
              "Accent.Horizontal.TProgressbar");
    EXPECT_EQ(cget(maintenance->update_window()->bar(), "-length"), "380");
    EXPECT_EQ(cget(maintenance->update_window()->progress_label(), "-wraplength"), "400");
    EXPECT_EQ(cget(maintenance->update_window()->progress_label(), "-text"),
              "Descargando actualización...");
    // Its close button does nothing.
    interp.call({interp.call({"wm", "protocol", win, "WM_DELETE_WINDOW"})});
    tk::pump_idle(interp);
    EXPECT_TRUE(exists(win));

    engines.stage_gate->open();
    ASSERT_TRUE(pump_until([&] { return !maintenance->update_in_progress(); }));
    // By the time the update counts as over, the window has to be gone and its grab released, or
    // the main window would take no input.
    EXPECT_FALSE(exists(win));
    EXPECT_EQ(interp.call({"grab", "current"}), "");
    EXPECT_EQ(last_dialog().kind, DialogKind::error);
    EXPECT_EQ(last_dialog().message,
              "No se pudo completar la actualización: Archivo demasiado pequeño.");
    // The banner stays and a second attempt downloads again.
    EXPECT_TRUE(mapped(*app->update_banner));
    // The second attempt stages without error or delay. The refused launch keeps the app from
    // closing, so its state can still be examined.
    engines.stage_error.reset();
    engines.stage_gate.reset();
    engines.launches = false;
    dialogs.answer_yes_no(true);
    interp.call({maintenance->banner()->_update_banner_btn(), "invoke"});
    ASSERT_TRUE(pump_until([&] { return engines.launched.size() == 1; }));
    // Two in total: nothing staged by the failed attempt was reused.
    EXPECT_EQ(engines.stagings, 2);
}

TEST_F(UpdatesTest, WindowFollowsTheStagingTexts) {
    engines.stage_gate = std::make_shared<Gate>();
    // The engine reports these before it waits at the gate. The test waits for the last one, by
    // which time the earlier texts have been replaced.
    engines.stage_texts = {"Descargando actualización... 0%", "Descargando actualización... 45%",
                           "Descargando actualización... 100%",
                           "Instalando actualización... (1/4 archivos)",
                           "Instalando actualización... (3/4 archivos)"};
    make_maintained_app();
    maintenance->_run_update(newer());
    // The reference holds while the gate keeps the staging, and with it the window, from ending.
    UpdateWindow& window = *maintenance->update_window();
    ASSERT_TRUE(pump_until([&] {
        return cget(window.progress_label(), "-text") ==
               "Instalando actualización... (3/4 archivos)";
    }));
    // Three of four files make 75%. The bar takes the file counts themselves, maximum 4 and value
    // 3, and not the percentage.
    EXPECT_EQ(cget(window.pct_label(), "-text"), "75%");
    EXPECT_EQ(cget(window.bar(), "-mode"), "determinate");
    EXPECT_EQ(cget(window.bar(), "-maximum"), "4");
    EXPECT_EQ(cget(window.bar(), "-value"), "3");

    // An amount animates the bar; a percentage makes it determinate again.
    window._update("Descargando actualización... 2.5 MB",
                   read_update_progress("Descargando actualización... 2.5 MB", {}));
    EXPECT_EQ(cget(window.bar(), "-mode"), "indeterminate");
    EXPECT_EQ(cget(window.pct_label(), "-text"), "2.5 MB");
    // Lets the held staging finish before the fixture is taken down.
    engines.stage_gate->open();
}

TEST_F(UpdatesTest, RefusedHandOverWarnsWithTheDiagnosis) {
    // The launch reports that it did not happen, without an error text. That is a case apart from
    // a failed launch and brings a warning, not an error box.
    engines.launches = false;
    make_maintained_app();
    // Put up first, because _run_update is called directly here and the last check needs a banner
    // that could have been lost.
    maintenance->_show_update_banner(newer());
    tk::pump_idle(interp);
    maintenance->_run_update(newer());
    ASSERT_TRUE(pump_until([&] { return !maintenance->update_in_progress(); }));
    // The launch was asked for once, with the path that the staging returned.
    EXPECT_EQ(engines.launched, std::vector<std::filesystem::path>{"/staged/TarveloPro"});
    EXPECT_EQ(last_dialog().kind, DialogKind::warning);
    EXPECT_EQ(last_dialog().title, "Tarvelo Pro");
    EXPECT_EQ(last_dialog().message,
              app->t("update_dev_mode") +
                  "\n\n[Diagnóstico]\nTARVELO_SELF_UPDATE = OFF\nexecutable = "
                  "/opt/tarvelo/TarveloPro\nplatform = linux");
    // A refused hand-over must leave the app running: no exit code and the root still there.
    EXPECT_TRUE(exits.empty());
    EXPECT_FALSE(root_gone());
    EXPECT_TRUE(mapped(*app->update_banner));
}

TEST_F(UpdatesTest, FailedHandOverShowsItsText) {
    // With an error text the failure is reported in the same sentence as a failed staging.
    engines.launch_error = "No se encontró el ejecutable en la actualización.";
    make_maintained_app();
    maintenance->_run_update(newer());
    ASSERT_TRUE(pump_until([&] { return !maintenance->update_in_progress(); }));
    EXPECT_EQ(last_dialog().kind, DialogKind::error);
    EXPECT_EQ(last_dialog().message,
              "No se pudo completar la actualización: No se encontró el ejecutable en la "
              "actualización.");
    EXPECT_TRUE(exits.empty());
}

// A recording that finishes its file a moment after it was asked to stop.
struct SlowRecording : Recording {
    // The log is kept by reference and must outlive the recording.
    SlowRecording(std::vector<std::string>& log, std::string name)
        : log(log), name(std::move(name)) {}
    void start() override {}
    bool pause() override { return false; }
    bool resume() override { return false; }
    bool paused() const override { return false; }
    // Both ways of stopping log the name and end nothing. The recording counts as running until
    // the test drops the task, and being asked twice would show as a second entry.
    void stop() override { log.push_back(name); }
    void stop_and_wait(std::chrono::milliseconds) override { log.push_back(name); }
    std::vector<std::string>& log;
    std::string name;
};

TEST_F(UpdatesTest, HandOverEndsTheRunningWorkWaitsForItThenDestroysTheRootAndExits) {
    make_maintained_app();
    std::vector<std::string> stopped;
    RecorderState& screen_rec = app->find_screen<ScreenRecorderScreen>("screen")->screen_rec;
    RecorderState& audio_cap = app->find_screen<AudioCaptureScreen>("audio")->audio_cap;
    // A set task is what makes a recorder count as busy, so no real capture is needed.
    screen_rec.task = std::make_shared<SlowRecording>(stopped, "screen");
    audio_cap.task = std::make_shared<SlowRecording>(stopped, "audio");

    maintenance->_run_update(newer());
    ASSERT_TRUE(pump_until([&] { return !stopped.empty(); }));
    // Each recording is asked once, the screen before the audio.
    EXPECT_THAT(stopped, ElementsAre("screen", "audio"));
    // The window disappears at once, although the process still waits for the files.
    EXPECT_FALSE(mapped("."));
    // Still waiting for the recordings to finish their files.
    int turns = 0;
    interp.after(100ms, [&] { ++turns; });
    ASSERT_TRUE(pump_until([&] { return turns == 1; }));
    EXPECT_TRUE(exits.empty());
    EXPECT_FALSE(root_gone());

    // Dropping the tasks is how the recordings report their end here, and the wait must notice it
    // without being told.
    screen_rec.task.reset();
    audio_cap.task.reset();
    ASSERT_TRUE(pump_until([&] { return !exits.empty(); }));
    // The exit is asked for once, with code 0.
    EXPECT_THAT(exits, ElementsAre(0));
    EXPECT_TRUE(root_gone());
    // No close question.
    EXPECT_TRUE(dialogs.calls().empty());
}

TEST_F(UpdatesTest, HandOverCancelsDownloadsAndLeavesAtItsLimit) {
    // Shortened so that the test reaches the limit quickly. A download that does not end may delay
    // the exit but not block it.
    work_end_limit = 100ms;
    make_maintained_app();
    // Never started, it stays in its module: only the limit ends the wait.
    auto download = unstarted_download();
    // Placed straight into the slot, which makes the hand-over take it for running work.
    app->downloader->slots.front()->current_task = download;

    maintenance->_run_update(newer());
    ASSERT_TRUE(pump_until([&] { return !exits.empty(); }));
    EXPECT_THAT(exits, ElementsAre(0));
    // The cancel is requested even though nothing carries it out, and the exit follows all the
    // same.
    EXPECT_TRUE(download->cancelled());
    EXPECT_TRUE(root_gone());
}

}  // namespace
}  // namespace tarvelo::gui::testing
