#include "gui/frame/startup.h"

#include <gtest/gtest.h>

#include "core/crash_log.h"
#include "gui/frame/app.h"
#include "gui/frame/splash.h"
#include "platform/folders.h"
#include "testkit/files.h"
#include "testkit/scoped_env.h"
#include "tk/scripted_dialogs.h"

namespace tarvelo::gui {
namespace {

using testkit::ScopedEnv;

// Start-up with the real splash and window, and dialogs the test can read.
class StartupTest : public ::testing::Test {
  protected:
    StartupTest() {
        startup.make_dialogs = [this](tk::Interp&) {
            dialogs = std::make_shared<tk::ScriptedDialogs>();
            return dialogs;
        };
    }

    std::filesystem::path data_dir() const { return home.path() / ".local/share/TarveloPro"; }
    std::string crash_log() const { return testkit::read_file(data_dir() / "crash.log"); }

    platform::TempDir home;
    ScopedEnv home_env{"HOME", home.path().string()};
    ScopedEnv data_env{"XDG_DATA_HOME", std::nullopt};
    Startup startup = default_startup(nullptr);
    std::shared_ptr<tk::ScriptedDialogs> dialogs;
};

TEST_F(StartupTest, RootStaysHiddenDuringTheSplashAndShowsWithTheWindowUntilItCloses) {
    std::vector<std::string> states;
    auto real_splash = startup.show_splash;
    startup.show_splash = [&](tk::Interp& interp, std::function<void()> on_done) {
        auto splash = real_splash(interp, [&interp, &states, on_done] {
            states.push_back(interp.call({"wm", "state", "."}));
            on_done();
        });
        states.push_back(interp.call({"wm", "state", "."}));
        return splash;
    };
    auto real_window = startup.build_window;
    startup.build_window = [&](tk::Interp& interp, core::Settings& settings, tk::Dialogs& d) {
        auto window = real_window(interp, settings, d);
        interp.after(std::chrono::milliseconds(50), [&interp, &states] {
            states.push_back(interp.call({"wm", "state", "."}));
            // Close the window as its close button does.
            const std::string close = interp.call({"wm", "protocol", ".", "WM_DELETE_WINDOW"});
            interp.call({close});
        });
        return window;
    };

    EXPECT_EQ(run_program(startup), 0);
    EXPECT_EQ(states, (std::vector<std::string>{"withdrawn", "withdrawn", "normal"}));
    EXPECT_TRUE(dialogs->calls().empty());
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "crash.log"));
}

TEST_F(StartupTest, FailureWhileBuildingTheWindowIsLoggedShownAndEndsWithStatusZero) {
    startup.build_window = [](tk::Interp&, core::Settings&, tk::Dialogs&) -> std::shared_ptr<void> {
        throw std::runtime_error("no window today");
    };
    EXPECT_EQ(run_program(startup), 0);

    const std::string log = crash_log();
    EXPECT_EQ(log.rfind("\r\n" + std::string(60, '=') + "\r\nSTARTUP CRASH at ", 0), 0u) << log;
    EXPECT_TRUE(log.ends_with("std::runtime_error: no window today\r\n\r\n")) << log;

    ASSERT_EQ(dialogs->calls().size(), 1u);
    const auto& box = dialogs->calls()[0];
    EXPECT_EQ(box.kind, tk::DialogKind::error);
    EXPECT_EQ(box.title, "Tarvelo Pro - Error");
    EXPECT_EQ(box.message,
              "Error al iniciar la aplicación:\n\nstd::runtime_error: no window today\n\n"
              "El registro de errores se guardó en:\n" +
                  (data_dir() / "crash.log").string());
}

TEST_F(StartupTest, FailureInTheMainStepsIsACrashWithStatusOne) {
    startup.show_splash = [](tk::Interp&, std::function<void()>) -> std::shared_ptr<void> {
        throw std::logic_error("");
    };
    EXPECT_EQ(run_program(startup), 1);

    const std::string log = crash_log();
    EXPECT_NE(log.find("\r\nCRASH at "), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with("std::logic_error: \r\n\r\n")) << log;
    // The chain of calls where it was thrown comes before the exception.
    EXPECT_NE(log.find(std::string(60, '=') + "\r\n  "), std::string::npos) << log;
    ASSERT_EQ(dialogs->calls().size(), 1u);
    EXPECT_EQ(dialogs->calls()[0].message,
              "Ocurrió un error inesperado:\n\nstd::logic_error: \n\n"
              "El registro de errores se guardó en:\n" +
                  (data_dir() / "crash.log").string());
}

TEST_F(StartupTest, DataFolderThatCannotBeMadeEndsAtOnceUnlogged) {
    testkit::write_file(home.path() / ".local", "a file where a folder belongs");
    EXPECT_EQ(run_program(startup), 1);
    EXPECT_EQ(dialogs, nullptr);
}

}  // namespace
}  // namespace tarvelo::gui
