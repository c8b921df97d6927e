// The welcome, settings and about windows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui/frame/app_fixture.h"
#include "gui/frame/welcome_dialog.h"

namespace tarvelo::gui::testing {
namespace {

using ::testing::HasSubstr;

// Opens the welcome, settings and about windows in a live Tk interpreter and checks what they
// show, store and report. A test that needs particular settings writes the file before make_app,
// because Settings is built there, then opens a dialog through the app and gets back the Tk path
// of the new toplevel. Widgets inside it are reached by adding fixed suffixes to that path, and
// buttons are pressed through their own Tk command. Results are read back from Tk, from the
// scripted message boxes or from the settings file on disk.
class AppDialogsTest : public AppTest {
  protected:
    std::string grab() { return interp.call({"grab", "current"}); }
    std::string welcome_text(const std::string& win, const std::string& path) {
        return cget(win + ".pad." + path, "-text");
    }
    // Tk runs the button's command before invoke returns, so its effects are already in place; the
    // pump then lets idle work such as layout finish.
    void press(const std::string& button) {
        interp.call({button, "invoke"});
        tk::pump_idle(interp);
    }
};

// Welcome

TEST(WelcomeHelpers, TruthOfAStoredSetting) {
    // Numbers are not cut to integers, so 0.5 is true. Strings and arrays count by having content,
    // not by what it says: "no" and [0] are both true.
    const std::vector<std::pair<const char*, bool>> rows = {
        {"true", true}, {"false", false}, {"null", false}, {"1", true},
        {"0", false},   {"0.5", true},    {"\"\"", false}, {"\"no\"", true},
        {"[]", false},  {"[0]", true},    {"{}", false}};
    for (const auto& [json, truthy] : rows) {
        EXPECT_EQ(is_truthy(nlohmann::ordered_json::parse(json)), truthy) << json;
    }
}

TEST(WelcomeHelpers, CentredOverTheWindowButNeverOffTheOrigin) {
    struct Row {
        // The first four describe the main window, w and h the dialog to be placed over it.
        int x, y, width, height, w, h;
        std::pair<int, int> at;
    };
    // Half the spare room is added to the window's origin: 0 + (980 - 440) / 2 = 270 and 0 + (720
    // - 400) / 2 = 160. In the third row 100 + (100 - 201) / 2 is 49.5 and must give 49; plain C++
    // division would turn -101 / 2 into -50 and give 50. In the last two rows one coordinate comes
    // out at -230 or -240 and is raised to 0, while the other keeps its centred value.
    const std::vector<Row> rows = {
        {0, 0, 980, 720, 440, 400, {270, 160}},   {100, 50, 980, 720, 441, 401, {369, 209}},
        {100, 100, 100, 100, 201, 201, {49, 49}},  // floors towards minus infinity
        {-500, 20, 980, 720, 440, 400, {0, 180}}, {30, -400, 980, 720, 440, 400, {300, 0}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(centred_over(row.x, row.y, row.width, row.height, row.w, row.h), row.at)
            << row.x << "," << row.y;
    }
}

TEST_F(AppDialogsTest, WelcomeOpensUnlessHiddenBySetting) {
    const std::vector<std::pair<std::string, bool>> rows = {
        {"{}", true},
        {R"({"hide_welcome": false})", true},
        {R"({"hide_welcome": 0})", true},
        {R"({"hide_welcome": ""})", true},
        {R"({"hide_welcome": true})", false},
        {R"({"hide_welcome": "yes"})", false},
        {R"({"hide_welcome": 1})", false},
    };
    for (const auto& [file, opens] : rows) {
        SCOPED_TRACE(file);
        // The old window has to go first: build_app replaces the Settings object before the app,
        // and the new window is built in the same interpreter, where the widget paths would
        // collide.
        app.reset();
        testkit::write_file(settings_file(), file);
        make_app();
        // Called directly, since make_app puts the start-up delays at an hour.
        app->_maybe_show_welcome();
        EXPECT_EQ(toplevels().size(), opens ? 1u : 0u);
        // Comparing the raw text shows that deciding about the welcome neither adds a key nor
        // reformats the file.
        EXPECT_EQ(testkit::read_file(settings_file()), file);
    }
}

TEST_F(AppDialogsTest, WelcomeStoresHideOnlyWhenTickedAndAccepted) {
    struct Row {
        std::string name;
        bool tick;
        bool accept;  // else the window manager's close button
        bool stored;
    };
    // The four rows pair both tick states with both ways of closing, so a stored choice can come
    // only from the tick and the accept button together.
    const std::vector<Row> rows = {{"ticked, accepted", true, true, true},
                                   {"unticked, accepted", false, true, false},
                                   {"ticked, closed", true, false, false},
                                   {"unticked, closed", false, false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        app.reset();
        testkit::write_file(settings_file(), "{}");
        make_app();
        const std::string win = app->_show_welcome();
        EXPECT_EQ(grab(), win);
        EXPECT_EQ(interp.call({"wm", "transient", win}), ".");
        EXPECT_EQ(cget(win + ".pad.bottom.hide", "-variable").empty(), false);
        // Invoking a check button toggles it, so one press on the initially clear box ticks it.
        if (row.tick) {
            press(win + ".pad.bottom.hide");
        }
        if (row.accept) {
            press(win + ".pad.bottom.accept");
        } else {
            // Destroying the toplevel bypasses the accept command, so a tick alone must not reach
            // the file.
            interp.call({"destroy", win});
        }
        EXPECT_FALSE(exists(win));
        // A grab left behind would keep the main window from getting any mouse input.
        EXPECT_EQ(grab(), "");
        if (row.stored) {
            EXPECT_EQ(saved_settings()["hide_welcome"], true);
        } else {
            // The file must still be the exact text written above; even storing a false value
            // would fail here.
            EXPECT_EQ(testkit::read_file(settings_file()), "{}");
        }
    }
}

TEST_F(AppDialogsTest, WelcomeSaysSoWhenItsHideChoiceCannotBeSaved) {
    // A regular file stands where the settings folder would be, so no path below it can be
    // created. This makes the save fail without relying on file permissions, which would not stop
    // a privileged user.
    testkit::write_file(home / "not a folder", "x");
    settings_path = home / "not a folder" / "settings.json";
    make_app();
    const std::string win = app->_show_welcome();
    press(win + ".pad.bottom.hide");
    press(win + ".pad.bottom.accept");
    // The failed save does not keep the welcome open; the error box is what tells the user.
    EXPECT_FALSE(exists(win));
    ASSERT_EQ(dialogs.calls().size(), 1u);
    EXPECT_EQ(dialogs.calls()[0].kind, tk::DialogKind::error);
    EXPECT_THAT(dialogs.calls()[0].message, ::testing::HasSubstr(settings_path.string()));
}

TEST_F(AppDialogsTest, WelcomeSpeaksSpanishOrEnglishAndSpanishForTheRest) {
    struct Row {
        std::string code, title, step1, hide, accept;
    };
    const std::vector<Row> rows = {
        {"es", "Bienvenido a Tarvelo Pro", "Pega una URL de video", "No volver a mostrar",
         "Aceptar"},
        {"en", "Welcome to Tarvelo Pro", "Paste a video URL", "Don't show again", "Accept"},
        {"fr", "Bienvenido a Tarvelo Pro", "Pega una URL de video", "No volver a mostrar",
         "Aceptar"},
    };
    // French has its own code but expects the Spanish texts, so the welcome does not follow the
    // general translations for it. The window title is the same in the three rows.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        app.reset();
        testkit::write_file(settings_file(), R"({"language": ")" + row.code + "\"}");
        make_app();
        const std::string win = app->_show_welcome();
        EXPECT_EQ(interp.call({"wm", "title", win}), "Tarvelo Pro");
        EXPECT_EQ(welcome_text(win, "title"), row.title);
        EXPECT_EQ(welcome_text(win, "steps.col1.text"), row.step1);
        EXPECT_EQ(welcome_text(win, "steps.col3.number"), "3");
        EXPECT_EQ(welcome_text(win, "bottom.hide"), row.hide);
        EXPECT_EQ(welcome_text(win, "bottom.accept"), row.accept);
    }
}

TEST_F(AppDialogsTest, WelcomeSitsCentredOverTheWindowWithOrWithoutItsIcon) {
    testkit::TempDir bare{"tarvelo-bare"};
    // The bare folder has no assets, so the icon file is missing there; position and accent square
    // must hold in both cases.
    for (const auto& base : {source_base_dir(), bare.path()}) {
        SCOPED_TRACE(base.string());
        app.reset();
        make_app({.base_dir = base});
        const std::string win = app->_show_welcome();
        tk::pump_idle(interp);
        // The expected place is worked out from the root's position as Tk reports it, since a
        // window manager may not honour the +0+0 asked for by show_app. The dialog's requested
        // size is used, and the main window is taken to be 980 by 720.
        const auto [x, y] =
            centred_over(static_cast<int>(interp.call_int({"winfo", "x", "."})),
                         static_cast<int>(interp.call_int({"winfo", "y", "."})), 980, 720,
                         static_cast<int>(interp.call_int({"winfo", "reqwidth", win})),
                         static_cast<int>(interp.call_int({"winfo", "reqheight", win})));
        EXPECT_EQ(interp.call_int({"winfo", "x", win}), x);
        EXPECT_EQ(interp.call_int({"winfo", "y", win}), y);
        EXPECT_EQ(cget(win + ".pad.icon", "-bg"), COLORS.accent);
        EXPECT_EQ(cget(win + ".pad.icon", "-image").empty(), base == bare.path());
        // 14 pixels of accent around the 26-pixel icon, or around nothing.
        if (base == bare.path()) {
            // Padding alone gives 2 * 14 = 28; a lower bound is used because a label without an
            // image may still ask for some width of its own.
            EXPECT_GE(interp.call_int({"winfo", "width", win + ".pad.icon"}), 28);
        } else {
            EXPECT_EQ(interp.call_int({"winfo", "width", win + ".pad.icon"}), 26 + 28);
            EXPECT_EQ(interp.call_int({"winfo", "height", win + ".pad.icon"}), 26 + 28);
        }
    }
}

// Settings

class SettingsDialogTest : public AppDialogsTest {
  protected:
    std::string entry(const std::string& win) { return win + ".form.folder.entry"; }
    std::string folder_text(const std::string& win) { return interp.call({entry(win), "get"}); }
    // Clears the entry before inserting, because insert would otherwise add to the folder already
    // shown. No key events are involved.
    void type(const std::string& win, const std::string& text) {
        interp.call({entry(win), "delete", 0, "end"});
        interp.call({entry(win), "insert", 0, text});
    }
    // The fixture points HOME at a temporary folder and unsets the XDG variables, so the default
    // lands inside that folder and not in the real home.
    std::filesystem::path default_folder() const { return home / "Downloads" / "TarveloPro"; }
};

TEST_F(SettingsDialogTest, ShowsTheDefaultFolderAndMakesIt) {
    make_app();
    const std::string win = app->_show_settings();
    EXPECT_EQ(folder_text(win), default_folder().string());
    // Opening the dialog is enough to create the folder; nothing has been saved yet.
    EXPECT_TRUE(std::filesystem::is_directory(default_folder()));
    EXPECT_EQ(grab(), win);
    EXPECT_EQ(interp.call({"wm", "transient", win}), ".");
    // Tk reports a real width and height only after the pending layout has run.
    tk::pump_idle(interp);
    EXPECT_EQ(interp.call_int({"winfo", "width", win}), 500);
    EXPECT_EQ(interp.call_int({"winfo", "height", win}), 300);
}

TEST_F(SettingsDialogTest, ReadsInTheLanguageOfTheMoment) {
    struct Row {
        std::string code, title, caption, browse, check, save, version;
    };
    const std::vector<Row> rows = {
        {"es", "Configuración", "Carpeta de descarga:", "Examinar", "Buscar actualizaciones",
         "Guardar", "Versión actual: v1.1.12"},
        {"en", "Settings", "Download folder:", "Browse", "Check for updates", "Save",
         "Current version: v1.1.12"},
    };
    make_app();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        // The same app serves both rows, so the dialog has to look its texts up each time it opens
        // and not keep those of the start.
        app->translator.set_lang(row.code);
        const std::string win = app->_show_settings();
        EXPECT_EQ(interp.call({"wm", "title", win}), row.title);
        EXPECT_EQ(cget(win + ".heading", "-text"), row.title);
        EXPECT_EQ(cget(win + ".form.caption", "-text"), row.caption);
        EXPECT_EQ(cget(win + ".form.folder.browse", "-text"), row.browse);
        EXPECT_EQ(cget(win + ".form.version.check", "-text"), row.check);
        EXPECT_EQ(cget(win + ".form.version.text", "-text"), row.version);
        EXPECT_EQ(cget(win + ".save", "-text"), row.save);
        interp.call({"destroy", win});
    }
}

TEST_F(SettingsDialogTest, BrowseStartsAtTheFolderOfTheOpeningAndCancelKeepsTheText) {
    testkit::write_file(settings_file(),
                        R"({"hide_welcome": true, "download_folder": "/srv/media"})");
    make_app();
    const std::string win = app->_show_settings();
    // The scripted answers are used up in order: the first browse picks a folder, the second is
    // cancelled.
    dialogs.answer_directory("/tmp/first choice");
    dialogs.answer_directory(std::nullopt);
    press(win + ".form.folder.browse");
    EXPECT_EQ(folder_text(win), "/tmp/first choice");
    press(win + ".form.folder.browse");
    EXPECT_EQ(folder_text(win), "/tmp/first choice");
    ASSERT_EQ(dialogs.calls().size(), 2u);
    for (const auto& call : dialogs.calls()) {
        EXPECT_EQ(call.kind, tk::DialogKind::directory);
        // The second chooser also starts at /srv/media, although the entry by then holds the first
        // choice.
        EXPECT_EQ(call.initial_dir, "/srv/media");
    }
    // Closed by the window manager: nothing is stored.
    const std::string before = testkit::read_file(settings_file());
    interp.call({"destroy", win});
    EXPECT_EQ(testkit::read_file(settings_file()), before);
    EXPECT_EQ(grab(), "");
}

TEST_F(SettingsDialogTest, SavesTheFolderExactlyAsTypedAndMakesIt) {
    make_app();
    const std::string win = app->_show_settings();
    // The two trailing spaces belong to the name. Trimming them anywhere on the way would store,
    // or create, a different folder.
    const std::string typed = (home / "My Videos  ").string();
    type(win, typed);
    press(win + ".save");
    EXPECT_FALSE(exists(win));
    EXPECT_EQ(grab(), "");
    EXPECT_EQ(saved_settings()["download_folder"], typed);
    EXPECT_TRUE(std::filesystem::is_directory(typed));
    EXPECT_TRUE(dialogs.calls().empty());
}

TEST_F(SettingsDialogTest, RefusesAFolderThatCannotBeUsedAndStaysOpen) {
    testkit::write_file(home / "a file", "x");
    // The last two rows fail on disk: one names an existing regular file, the other a folder
    // beneath it.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"", "empty"},
        {"Videos/new", "full path"},
        {(home / "a file").string(), "could not be created"},
        {(home / "a file" / "sub").string(), "could not be created"},
    };
    make_app();
    const std::string win = app->_show_settings();
    const std::string before = testkit::read_file(settings_file());
    for (const auto& [text, reason] : rows) {
        SCOPED_TRACE(text);
        type(win, text);
        // The box count is taken before each press because one dialog serves all the rows, so each
        // refusal must add exactly one error.
        const std::size_t boxes = dialogs.calls().size();
        press(win + ".save");
        ASSERT_EQ(dialogs.calls().size(), boxes + 1);
        EXPECT_EQ(dialogs.calls().back().kind, tk::DialogKind::error);
        EXPECT_EQ(dialogs.calls().back().title, "Tarvelo Pro");
        EXPECT_THAT(dialogs.calls().back().message, HasSubstr(reason));
        EXPECT_TRUE(exists(win));
        EXPECT_EQ(testkit::read_file(settings_file()), before);
    }
}

TEST_F(SettingsDialogTest, WithoutADefaultFolderTheDialogStillOpensWhole) {
    // With a regular file named Downloads in the way, the default folder cannot be made. The entry
    // then starts empty, but the grab and the save button must still work.
    testkit::write_file(home / "Downloads", "a file where a folder belongs");
    make_app();
    const std::string win = app->_show_settings();
    EXPECT_EQ(folder_text(win), "");
    EXPECT_EQ(grab(), win);
    const std::string folder = (home / "Videos").string();
    type(win, folder);
    press(win + ".save");
    EXPECT_FALSE(exists(win));
    EXPECT_EQ(grab(), "");
    EXPECT_EQ(saved_settings()["download_folder"], folder);
}

TEST_F(SettingsDialogTest, AFailedSaveIsReportedNotPassedOffAsSaved) {
    testkit::write_file(home / "not a folder", "x");
    settings_path = home / "not a folder" / "settings.json";
    make_app();
    const std::string win = app->_show_settings();
    const std::string folder = (home / "chosen").string();
    type(win, folder);
    press(win + ".save");
    ASSERT_EQ(dialogs.calls().size(), 1u);
    EXPECT_EQ(dialogs.calls()[0].kind, tk::DialogKind::error);
    EXPECT_THAT(dialogs.calls()[0].message, HasSubstr(settings_path.string()));
    // It holds for this run.
    EXPECT_EQ(app->settings.get("download_folder"), folder);
    EXPECT_FALSE(exists(win));
}

TEST_F(SettingsDialogTest, UpdateCheckButtonRunsTheCheckAndLeavesTheDialogOpen) {
    make_app();
    const std::string win = app->_show_settings();
    press(win + ".form.version.check");
    // The probe only notes the call, so no real update check runs here.
    EXPECT_EQ(app->count("check_updates"), 1u);
    EXPECT_TRUE(exists(win));
}

// About

TEST_F(AppDialogsTest, EachAboutIsANewWindowWithNameVersionAndCredits) {
    make_app();
    const std::string first = app->_show_about();
    const std::string second = app->_show_about();
    EXPECT_NE(first, second);
    tk::pump_idle(interp);
    for (const std::string& win : {first, second}) {
        // The fixture's settings name no language, so the texts are Spanish.
        EXPECT_EQ(interp.call({"wm", "title", win}), "Acerca de");
        EXPECT_EQ(interp.call_int({"winfo", "width", win}), 400);
        EXPECT_EQ(interp.call_int({"winfo", "height", win}), 280);
        EXPECT_EQ(cget(win + ".name", "-text"), "Tarvelo Pro");
        EXPECT_EQ(cget(win + ".version", "-text"), "Versión 1.1.12");
        EXPECT_EQ(cget(win + ".sites", "-text"), "YouTube | TikTok | Instagram | Twitter/X");
        EXPECT_EQ(cget(win + ".credit", "-text"), "Powered by yt-dlp & ffmpeg");
    }
    // Unlike the other two windows, about takes no grab, which lets two of them stay open beside a
    // usable main window.
    EXPECT_EQ(grab(), "");
    EXPECT_EQ(interp.call({"wm", "resizable", first}), "1 1");
}

}  // namespace
}  // namespace tarvelo::gui::testing
