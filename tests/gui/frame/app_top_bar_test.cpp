// The top bar: logo or name, the language selector and a change of language.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "gui/frame/app_fixture.h"
#include "i18n/languages.h"

namespace tarvelo::gui::testing {
namespace {

// Builds the window with different logos and languages and checks the top bar and what a change of
// language affects. The logo tests give the app a temporary base folder, so the picture found
// there is the one the test wrote, or none. Language tests pick an entry in the selector as a user
// would, then compare the stored code, the message box, texts already on screen and texts looked
// up afterwards. A restart is played by resetting the app and building it again on the same
// settings file.
class AppTopBarTest : public AppTest {
  protected:
    AppOptions with_logo(const std::string& bytes) {
        std::filesystem::create_directories(base / "assets");
        testkit::write_file(base / "assets" / "logo.png", bytes);
        return {.base_dir = base.path()};
    }
    // cv::Mat takes rows before columns, hence height first. The four channels are blue, green,
    // red and alpha, with alpha 255 for an opaque picture.
    static std::string png(int width, int height) {
        std::vector<std::uint8_t> bytes;
        cv::imencode(".png", cv::Mat(height, width, CV_8UC4, cv::Scalar(40, 90, 200, 255)), bytes);
        return {bytes.begin(), bytes.end()};
    }
    // Counts the widget itself and everything below it, so a childless widget gives 1.
    std::size_t widget_count(const std::string& path = ".") {
        std::size_t count = 1;
        for (const std::string& child : interp.call_list({"winfo", "children", path})) {
            count += widget_count(child);
        }
        return count;
    }
    // Setting the current entry from code does not raise the combo's selection event, so it is
    // generated by hand; without it the app would not hear of the choice.
    void choose_language(long long index) {
        const std::string combo = language_combo();
        interp.call({combo, "current", index});
        interp.call({"event", "generate", combo, "<<ComboboxSelected>>"});
        tk::pump_idle(interp);
    }
    // The combo is found by its place, the first child of the first canvas in the language frame,
    // so this breaks if another widget is created before either.
    std::string language_combo() {
        const auto canvases = interp.call_list({"winfo", "children", ".header.lang"});
        return interp.call_list({"winfo", "children", canvases.at(0)}).at(0);
    }
    void expect_name_label() {
        EXPECT_FALSE(exists(".header.logo"));
        EXPECT_EQ(app->_logo_photo, nullptr);
        EXPECT_EQ(cget(".header.name", "-text"), "Tarvelo Pro");
        EXPECT_EQ(cget(".header.name", "-fg"), COLORS.text);
        // Tk answers with a flat list of option names and values, so the weight shows up as the
        // element "bold".
        const auto font = interp.call_list({"font", "actual", cget(".header.name", "-font")});
        EXPECT_NE(std::find(font.begin(), font.end(), "bold"), font.end());
    }

    testkit::TempDir base{"tarvelo-base"};
};

TEST_F(AppTopBarTest, LogoIsScaledToFortyPixelsHigh) {
    // The width follows the height's scale: 400 * 40 / 100 = 160, and 100 * 40 / 300 = 13.3, which
    // becomes 13.
    const std::vector<std::tuple<int, int, int>> rows = {{400, 100, 160}, {100, 300, 13}};
    for (const auto& [width, height, shown_width] : rows) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        app.reset();
        make_app(with_logo(png(width, height)));
        ASSERT_NE(app->_logo_photo, nullptr);
        EXPECT_EQ(app->_logo_photo->width(), shown_width);
        EXPECT_EQ(app->_logo_photo->height(), 40);
        EXPECT_EQ(cget(".header.logo", "-image"), app->_logo_photo->name());
        EXPECT_FALSE(exists(".header.name"));
    }
}

TEST_F(AppTopBarTest, MissingOrBrokenLogoShowsTheName) {
    // The missing logo has to be tested first, since with_logo leaves its file in this same base
    // folder.
    make_app({.base_dir = base.path()});
    expect_name_label();
    app.reset();
    make_app(with_logo("not a picture at all"));
    expect_name_label();
}

TEST_F(AppTopBarTest, SelectorListsEveryLanguageAndShowsTheCurrentOne) {
    make_app();
    const std::string combo = language_combo();
    const auto values = interp.call_list({combo, "cget", "-values"});
    ASSERT_EQ(values.size(), i18n::LANGUAGES().size());
    // The fixed count guards the positions used in this file, such as 15 for Polish; a new
    // language means changing it here too.
    ASSERT_EQ(values.size(), 16u);
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_TRUE(values[i].ends_with(" " + i18n::LANGUAGES()[i].name)) << values[i];
    }
    EXPECT_EQ(interp.call_int({combo, "current"}), 0);
    EXPECT_EQ(app->lang_var->get(), values[0]);
    EXPECT_EQ(cget(combo, "-state"), "readonly");
    EXPECT_EQ(cget(combo, "-style"), "Rounded.TCombobox");
}

TEST_F(AppTopBarTest, LanguageChangeStoresTheCodeAndRebuildsNothing) {
    make_app();
    // Taken before the change, so that the same count afterwards shows that no widget was added or
    // dropped.
    const std::size_t widgets = widget_count();
    choose_language(1);  // English

    EXPECT_EQ(saved_settings()["language"], "en");
    EXPECT_EQ(app->translator.lang(), "en");
    ASSERT_EQ(dialogs.calls().size(), 1u);
    EXPECT_EQ(dialogs.calls()[0].kind, tk::DialogKind::info);
    EXPECT_EQ(dialogs.calls()[0].title, "Tarvelo Pro");
    // The note is already in English, so the translator switches before the message is looked up.
    EXPECT_EQ(dialogs.calls()[0].message, "Language changed. Restart the app for full effect.");

    EXPECT_EQ(widget_count(), widgets);
    // Texts already on screen keep the language of the start, in the sidebar as well as in the
    // menu bar.
    EXPECT_EQ(cget(app->sidebar_buttons[0].text_lbl, "-text"), "Descargador");
    EXPECT_EQ(interp.call({".menubar", "entrycget", 0, "-label"}), "Archivo");
    // Texts looked up from now on come in the new language.
    EXPECT_EQ(app->t("settings"), "Settings");
    EXPECT_EQ(interp.call({"wm", "title", app->_show_about()}), "About");

    // The next start reads the stored language.
    app.reset();
    make_app();
    EXPECT_EQ(cget(app->sidebar_buttons[0].text_lbl, "-text"), "Downloader");
    EXPECT_EQ(interp.call_int({language_combo(), "current"}), 1);
}

TEST_F(AppTopBarTest, ChoosingTheLanguageInUseStillStoresItAndTellsTheUser) {
    make_app();
    // With the file gone, finding the code in it afterwards proves that choosing the current
    // language again still writes.
    std::filesystem::remove(settings_file());
    choose_language(0);
    EXPECT_EQ(saved_settings()["language"], "es");
    EXPECT_EQ(dialogs.calls().size(), 1u);
    // The last of the sixteen entries, to check the far end of the mapping from position to code.
    choose_language(15);
    EXPECT_EQ(saved_settings()["language"], "pl");
    EXPECT_EQ(dialogs.calls().size(), 2u);
}

TEST_F(AppTopBarTest, AFailedSaveIsReportedInsteadOfTheRestartNote) {
    testkit::write_file(home / "not a folder", "x");
    settings_path = home / "not a folder" / "settings.json";
    make_app();
    choose_language(1);
    // It holds for this run only.
    EXPECT_EQ(app->translator.lang(), "en");
    // Exactly one box may appear: the error takes the place of the restart note, because after a
    // restart the choice would be lost.
    ASSERT_EQ(dialogs.calls().size(), 1u);
    EXPECT_EQ(dialogs.calls()[0].kind, tk::DialogKind::error);
    EXPECT_EQ(dialogs.calls()[0].title, "Tarvelo Pro");
    EXPECT_THAT(dialogs.calls()[0].message, ::testing::HasSubstr(settings_path.string()));
}

}  // namespace
}  // namespace tarvelo::gui::testing
