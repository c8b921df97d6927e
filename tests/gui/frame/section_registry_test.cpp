// The window builds, switches and closes its sections only through the registry: these
// tests register screens of their own.
#include "gui/frame/section_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gui/frame/app_fixture.h"

namespace tarvelo::gui::testing {
namespace {

using ::testing::ElementsAre;

// Notes what the window asks of it in a log shared by all fake screens.
class FakeScreen : public Screen {
  public:
    // The busy text is taken by reference, so a test can make a screen busy after the window has
    // built it.
    FakeScreen(TarveloApp& app, std::string key, std::vector<std::string>& log,
               const std::optional<std::string>& busy)
        : _interp(app.interp()), _key(std::move(key)), _log(log), _busy(busy) {}
    ~FakeScreen() override {
        bool frame_left = false;
        try {
            // Asking a destroyed interpreter throws, and an exception must not leave a destructor.
            frame_left = _interp.call_bool({"winfo", "exists", _frame});
        } catch (const tk::Error&) {
            // The close routine destroyed the root, and Tk with it.
        }
        // The wording records which went first, the screen or its frame, and the order tests read
        // it from the log.
        _log.push_back("destroyed " + _key + (frame_left ? " before its frame" : " after"));
    }

    std::string build(const std::string& parent) override {
        _frame = parent + ".fake_" + _key;
        _interp.call({"frame", _frame});
        _log.push_back("build " + _key);
        return _frame;
    }
    void shown() override { _log.push_back("shown " + _key + " (current " + _key + ")"); }
    void hidden() override { _log.push_back("hidden " + _key); }
    std::optional<std::string> busy() const override { return _busy; }
    void stop() override { _log.push_back("stop " + _key); }

  private:
    tk::Interp& _interp;
    std::string _key;
    std::vector<std::string>& _log;
    // Refers into the fixture's map. Entries of a std::map keep their address when others are
    // added.
    const std::optional<std::string>& _busy;
    std::string _frame;
};

class SectionRegistryTest : public AppTest {
  protected:
    // The screens write to the members below as they go.
    ~SectionRegistryTest() override { app.reset(); }

    ProbeApp& build(const std::vector<std::string>& keys) {
        AppOptions options{.base_dir = source_base_dir()};
        // The default sections are dropped, so the window has just the ones listed here.
        options.sections.clear();
        for (const std::string& key : keys) {
            // The factory runs later, inside make_app, and therefore holds its own copy of the
            // key. busy[key] creates an empty entry on first use, which means idle.
            options.sections.push_back(
                {key, "download", "nav_" + key, [this, key](TarveloApp& app) {
                     return std::make_unique<FakeScreen>(app, key, log, busy[key]);
                 }});
        }
        make_app(std::move(options));
        // Making the window already builds and shows the first screen. Clearing those lines leaves
        // the log to what the test itself causes.
        log.clear();
        return *app;
    }
    void press_close_button() {
        // Runs the script bound to the close button, as a press of it would.
        interp.call({interp.call({"wm", "protocol", ".", "WM_DELETE_WINDOW"})});
    }

    std::vector<std::string> log;
    std::map<std::string, std::optional<std::string>> busy;
};

TEST_F(SectionRegistryTest, MakesEachRowInOrderAndBuildsAndShowsOnlyTheFirst) {
    AppOptions options{.base_dir = source_base_dir()};
    options.sections.clear();
    // String literals, so the pointers captured by the factories stay valid for as long as these
    // are kept.
    for (const char* key : {"one", "two", "three"}) {
        options.sections.push_back({key, "download", "nav_library", [this, key](TarveloApp& app) {
                                        return std::make_unique<FakeScreen>(app, key, log,
                                                                            busy[key]);
                                    }});
    }
    make_app(std::move(options));
    // The others are built when first shown.
    EXPECT_THAT(log, ElementsAre("build one", "shown one (current one)"));
    // An empty frame path marks a section that has not been built yet.
    EXPECT_EQ(app->sections[1].second, "");
    ASSERT_EQ(app->sidebar_buttons.size(), 3u);
    EXPECT_EQ(app->sidebar_buttons[2].key, "three");
    EXPECT_EQ(cget(app->sidebar_buttons[2].text_lbl, "-text"), "Biblioteca");
    EXPECT_EQ(app->downloader, nullptr);  // no such section registered
}

TEST_F(SectionRegistryTest, SwitchingShowsTheNewScreenAndHidesTheOthers) {
    build({"one", "two"});
    click(app->sidebar_buttons[1].text_lbl);
    // The new screen is built while the old one is still up. Then the old one is hidden and the
    // new one is told it is shown.
    EXPECT_THAT(log, ElementsAre("build two", "hidden one", "shown two (current two)"));
    EXPECT_EQ(app->current_section, "two");
    EXPECT_TRUE(mapped(app->sections[1].second));
    EXPECT_FALSE(mapped(app->sections[0].second));
}

TEST_F(SectionRegistryTest, AnIdleWindowClosesWithoutAQuestion) {
    build({"one", "two"});
    press_close_button();
    EXPECT_TRUE(dialogs.calls().empty());
    EXPECT_TRUE(root_gone());
    // With nothing busy, closing skips the stop calls altogether.
    EXPECT_THAT(log, ::testing::Not(::testing::Contains(::testing::StartsWith("stop"))));
}

TEST_F(SectionRegistryTest, ABusyScreenBringsTheQuestionAndYesStopsEveryScreen) {
    build({"one", "two"});
    // Set after the window was made and on a section that has not been opened: such a screen is
    // asked too.
    busy["two"] = "1 download";
    dialogs.answer_yes_no(false);
    press_close_button();
    ASSERT_EQ(dialogs.calls().size(), 1u);
    EXPECT_EQ(dialogs.calls()[0].message,
              "\u00BFDeseas salir? Las descargas activas se cancelar\u00E1n.");
    EXPECT_FALSE(root_gone());
    // Answering no must leave the work alone, so no screen may have been stopped yet.
    EXPECT_THAT(log, ::testing::Not(::testing::Contains(::testing::StartsWith("stop"))));

    dialogs.answer_yes_no(true);
    press_close_button();
    EXPECT_EQ(dialogs.calls().size(), 2u);
    EXPECT_TRUE(root_gone());
    // Both are stopped though one was busy. The log may hold other lines as well, such as those of
    // the destructors, hence the superset.
    EXPECT_THAT(log, ::testing::IsSupersetOf({"stop one", "stop two"}));
}

TEST_F(SectionRegistryTest, ScreensGoBeforeTheWindowsWidgets) {
    build({"one", "two"});
    click(app->sidebar_buttons[1].text_lbl);
    // Removes the lines of the switch, which built the second screen.
    log.clear();
    app.reset();
    // Screens go in reverse order of registration, while their frames still exist, so a destructor
    // can still use its widgets.
    EXPECT_THAT(log,
                ElementsAre("destroyed two before its frame", "destroyed one before its frame"));
}

}  // namespace
}  // namespace tarvelo::gui::testing
