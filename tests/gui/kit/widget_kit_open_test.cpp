/*
 * Checks how the kit reports a path it cannot open. A missing path throws from the call itself,
 * while an opener that starts and then exits with a failure is reported later through a callback.
 * The fixture points PATH at a folder holding a scripted xdg-open, so the tests start no desktop
 * program.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "gui/kit/kit_fixture.h"
#include "platform/open_path.h"
#include "testkit/files.h"
#include "testkit/scoped_env.h"

namespace tarvelo::gui::testing {
namespace {

namespace fs = std::filesystem;

// An opener that fails the way xdg-open does when no program handles the file.
class OpenTest : public KitTest {
  protected:
    OpenTest() {
        fs::create_directories(root / "bin");
        fs::copy_file(fs::path(TARVELO_TEST_SOURCE_DIR) / "fakes" / "fake_opener.sh",
                      root / "bin" / "xdg-open");
        fs::permissions(root / "bin" / "xdg-open", fs::perms::owner_all);
        testkit::write_file(root / "xdg-open.status", "3");
    }
    // Declared first because the two environment values below are computed from it, and the
    // constructor body fills it afterwards.
    testkit::TempDir root{"tarvelo-kit-open"};
    testkit::ScopedEnv path{"PATH", (root / "bin").string()};
    testkit::ScopedEnv log{"FAKE_OPENER_DIR", root.path().string()};
};

TEST_F(OpenTest, LateFailureIsHandedToTheTkThread) {
    const std::thread::id tk_thread = std::this_thread::get_id();
    std::optional<std::string> reported;
    std::thread::id reported_on;
    kit._open_path(root / "bin", [&](const std::string& message) {
        reported = message;
        reported_on = std::this_thread::get_id();
    });
    // The message arrives only while the interpreter is pumped, which lets the thread check below
    // hold.
    ASSERT_TRUE(tk::pump_until(
        interp, [&] { return reported.has_value(); }, DEADLINE));
    EXPECT_NE(reported->find("status 3"), std::string::npos) << *reported;
    EXPECT_TRUE(reported_on == tk_thread);
}

TEST_F(OpenTest, MissingPathThrowsAtOnce) {
    EXPECT_THROW(kit._open_path(root / "no such file.txt"), platform::OpenError);
}

}  // namespace
}  // namespace tarvelo::gui::testing
