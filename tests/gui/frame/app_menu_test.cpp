// The menu bar: its texts in the language of the start and what each entry does.
#include <gtest/gtest.h>

#include "gui/frame/app_fixture.h"

namespace tarvelo::gui::testing {
namespace {

// Reads the menu bar back from Tk and runs its entries to see where they lead. The labels are
// fixed when the window is built, so the language test rebuilds the app for each language. Entries
// are addressed by position, separators included, and their effects are read from the current
// section, the probe's noted calls, the open toplevels or the scripted question. The exit test
// relies on a download slot's current task to decide whether a question is due.
class AppMenuTest : public AppTest {
  protected:
    // The labels of a menu, "-" for a separator.
    std::vector<std::string> labels(const std::string& menu) {
        std::vector<std::string> found;
        const long long last = interp.call_int({menu, "index", "end"});
        for (long long i = 0; i <= last; ++i) {
            // A separator has no -label option, and asking for it would raise a Tk error, so the
            // type is checked first.
            found.push_back(interp.call({menu, "type", i}) == "separator"
                                ? "-"
                                : interp.call({menu, "entrycget", i, "-label"}));
        }
        return found;
    }
    // The index counts separators: in the tools menu 0 is the library, 1 the line and 2 the yt-dlp
    // update.
    void invoke(const std::string& menu, int index) {
        interp.call({menu, "invoke", index});
        tk::pump_idle(interp);
    }
};

TEST_F(AppMenuTest, MenusReadInTheLanguageOfTheStart) {
    struct Language {
        std::string code;
        std::vector<std::vector<std::string>> menus;  // bar, file, tools, help
    };
    const std::vector<Language> languages = {
        {"es",
         {{"Archivo", "Herramientas", "Ayuda"},
          {"Configuración", "-", "Salir"},
          {"Biblioteca", "-", "Actualizar yt-dlp"},
          {"Acerca de", "Buscar actualizaciones"}}},
        {"en",
         {{"File", "Tools", "Help"},
          {"Settings", "-", "Exit"},
          {"Library", "-", "Update yt-dlp"},
          {"About", "Check for updates"}}},
    };
    for (const Language& language : languages) {
        SCOPED_TRACE(language.code);
        app.reset();
        testkit::write_file(settings_file(),
                            R"({"hide_welcome": true, "language": ")" + language.code + "\"}");
        make_app();
        ASSERT_EQ(cget(".", "-menu"), ".menubar");
        const std::vector<std::string> menus{".menubar", ".menubar.file", ".menubar.tools",
                                             ".menubar.help"};
        for (std::size_t i = 0; i < menus.size(); ++i) {
            EXPECT_EQ(labels(menus[i]), language.menus[i]) << menus[i];
            EXPECT_EQ(cget(menus[i], "-tearoff"), "0") << menus[i];
        }
        EXPECT_EQ(cget(".menubar.file", "-bg"), COLORS.menu_bg);
        EXPECT_EQ(cget(".menubar.file", "-activebackground"), COLORS.accent);
    }
}

TEST_F(AppMenuTest, EntriesReachTheirActions) {
    make_app();
    invoke(".menubar.tools", 0);
    EXPECT_EQ(app->current_section, "library");
    // The library button's bar in the primary colour shows that the sidebar follows a section
    // opened from the menu.
    EXPECT_EQ(cget(app->sidebar_buttons.at(7).bar, "-bg"), COLORS.primary);

    invoke(".menubar.tools", 2);
    EXPECT_EQ(app->count("update_ytdlp"), 1u);
    // Both counts are checked after each entry, so two swapped commands would be noticed.
    EXPECT_EQ(app->count("check_updates"), 0u);
    invoke(".menubar.help", 1);
    EXPECT_EQ(app->count("update_ytdlp"), 1u);
    EXPECT_EQ(app->count("check_updates"), 1u);

    // The about window is opened first, and toplevels lists windows in creation order, which fixes
    // the indexes below.
    invoke(".menubar.help", 0);
    invoke(".menubar.file", 0);
    const auto windows = toplevels();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(interp.call({"wm", "title", windows[0]}), "Acerca de");
    EXPECT_EQ(interp.call({"wm", "title", windows[1]}), "Configuración");
}

TEST_F(AppMenuTest, ExitAsksAsTheCloseButtonDoes) {
    make_app();
    DownloadSlot& slot = *app->downloader->slots.at(0);
    // A task in the slot counts as a running download even though it was never started, so exit
    // has to ask.
    slot.current_task = unstarted_download();
    dialogs.answer_yes_no(false);
    invoke(".menubar.file", 2);
    EXPECT_EQ(dialogs.calls().size(), 1u);
    EXPECT_FALSE(root_gone());

    slot.current_task.reset();
    // The helper is not used here because it would go on to pump Tk after this entry has destroyed
    // the root. The dialog count stays at 1, so no second question was asked.
    interp.call({".menubar.file", "invoke", 2});
    EXPECT_EQ(dialogs.calls().size(), 1u);
    EXPECT_TRUE(root_gone());
}

}  // namespace
}  // namespace tarvelo::gui::testing
