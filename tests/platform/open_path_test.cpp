/*
 * Runs open_path and reveal_in_file_manager against fake openers instead of the desktop's own. The
 * fixture points PATH at a folder holding just the fakes a test installs; each records its
 * arguments in a log folder and ends with the status chosen for it. The openers are separate
 * processes, so tests wait for the records with wait_for_runs before comparing them. Several then
 * call expect_reaped to see that no finished child lingers.
 */
#include "platform/open_path.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testkit/files.h"
#include "testkit/processes.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace tarvelo::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A file name no shell or GVariant text could take as written.
const std::string HOSTILE_NAME = "a b; $(touch pwned) `id` 'q' \"d\" [x],%20 {y}.txt";

// A PATH holding only the fake openers a test installs, which record their arguments.
class OpenPathTest : public ::testing::Test {
  protected:
    OpenPathTest()
        : _path("PATH", (root / "bin").string()), _dir("FAKE_OPENER_DIR", (root / "log").string()) {
        fs::create_directories(root / "bin");
        fs::create_directories(root / "log");
        fs::create_directories(root / "files");
    }

    // The fake is found by its file name through PATH, which also needs the execute permission set
    // here. A status other than 0 makes it act as an opener that fails.
    void install(const std::string& name, int status = 0) {
        const fs::path fake = root / "bin" / name;
        fs::copy_file(fs::path(TARVELO_TEST_SOURCE_DIR) / "fakes" / "fake_opener.sh", fake);
        fs::permissions(fake, fs::perms::owner_all);
        testkit::write_file(root / "log" / (name + ".status"), std::to_string(status));
    }

    // The argv of each finished fake run, in no particular order.
    std::vector<std::vector<std::string>> runs() {
        std::vector<std::vector<std::string>> found;
        for (const auto& entry : fs::directory_iterator(root / "log")) {
            const std::string file = entry.path().filename().string();
            // A record is read only once its ".done" file exists, so a run still writing its
            // arguments is not counted.
            if (!file.ends_with(".done")) {
                continue;
            }
            // Cutting the five characters of ".done" gives the name of the record, in which each
            // argument ends with a zero byte, the one byte an argument cannot contain.
            const std::string record =
                testkit::read_file(root / "log" / file.substr(0, file.size() - 5));
            found.push_back(testkit::split_ended(record, '\0'));
        }
        return found;
    }

    // On a timeout this marks the test failed but still returns what was found, so callers that
    // index the result must check its size first.
    std::vector<std::vector<std::string>> wait_for_runs(std::size_t count) {
        EXPECT_TRUE(testkit::wait_until([&] { return runs().size() >= count; }));
        return runs();
    }

    // The opener leaves no zombie behind: the waiter reaps it.
    void expect_reaped() {
        EXPECT_TRUE(
            testkit::wait_until([] { return testkit::zombie_children_of(::getpid()).empty(); }));
    }

    fs::path hostile_file() {
        const fs::path file = root / "files" / HOSTILE_NAME;
        testkit::write_file(file, "x");
        return file;
    }

    // Has to stay declared above _path and _dir: members are initialized in this order, and both
    // of those build their values from root.
    testkit::TempDir root{"tarvelo-open"};

  private:
    testkit::ScopedEnv _path;
    testkit::ScopedEnv _dir;
};

TEST_F(OpenPathTest, HostilePathReachesXdgOpenAsOneArgument) {
    install("xdg-open");
    install("gio");
    const fs::path file = hostile_file();
    open_path(file);
    // Both openers are installed, so a single record also shows that xdg-open is preferred and gio
    // is not run as well.
    EXPECT_THAT(wait_for_runs(1), ElementsAre(ElementsAre("xdg-open", file.string())));
    expect_reaped();
    // A shell that expanded the name would have run its touch command, leaving this file beside
    // the opened one or in the working directory.
    EXPECT_FALSE(fs::exists(root / "files" / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(OpenPathTest, RelativePathsAreMadeAbsoluteSoTheyCannotBeOptions) {
    install("xdg-open");
    testkit::write_file(root / "files" / "--help", "x");
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow.
    const fs::path before = fs::current_path();
    fs::current_path(root / "files");
    open_path("--help");
    fs::current_path(before);
    EXPECT_THAT(wait_for_runs(1),
                ElementsAre(ElementsAre("xdg-open", (root / "files" / "--help").string())));
}

TEST_F(OpenPathTest, GioOpensWhenXdgOpenIsMissing) {
    install("gio");
    open_path(root / "files");
    EXPECT_THAT(wait_for_runs(1),
                ElementsAre(ElementsAre("gio", "open", (root / "files").string())));
    expect_reaped();
}

TEST_F(OpenPathTest, MissingPathOrOpenerThrowsAtOnce) {
    // Installed so that the first errors can come only from the path. It is removed further down,
    // where an existing folder fails for want of an opener.
    install("xdg-open");
    try {
        open_path(root / "files" / "gone.mp4");
        FAIL() << "no error";
    } catch (const OpenError& error) {
        EXPECT_THAT(error.what(), HasSubstr("gone.mp4"));
        EXPECT_THAT(error.what(), HasSubstr("does not exist"));
    }
    EXPECT_THROW(open_path(""), OpenError);
    EXPECT_THROW(reveal_in_file_manager(root / "files" / "gone.mp4"), OpenError);
    fs::remove(root / "bin" / "xdg-open");
    EXPECT_THROW(open_path(root / "files"), OpenError);
    EXPECT_TRUE(runs().empty());
}

TEST_F(OpenPathTest, AFailureTheOpenerReportsLaterReachesTheCaller) {
    install("xdg-open", 3);
    std::mutex mutex;
    std::optional<std::string> reported;
    // The opener's exit status is known only after it has ended, so the failure comes through this
    // callback and not as an exception. It may run on another thread, hence the lock.
    open_path(root / "files", [&](const std::string& message) {
        std::lock_guard lock(mutex);
        reported = message;
    });
    ASSERT_TRUE(testkit::wait_until([&] {
        std::lock_guard lock(mutex);
        return reported.has_value();
    }));
    EXPECT_THAT(*reported, HasSubstr("status 3"));
    EXPECT_THAT(*reported, HasSubstr((root / "files").string()));
    expect_reaped();
}

TEST_F(OpenPathTest, RevealAsksTheFileManagerWithAnEscapedUri) {
    install("gdbus");
    install("xdg-open");
    const fs::path file = hostile_file();
    reveal_in_file_manager(file);
    const auto seen = wait_for_runs(1);
    ASSERT_EQ(seen.size(), 1u);
    const auto& argv = seen.front();
    ASSERT_GE(argv.size(), 3u);
    EXPECT_EQ(argv[0], "gdbus");
    EXPECT_THAT(argv, ::testing::Contains("org.freedesktop.FileManager1.ShowItems"));
    // Nothing of the name can end the quoted text early.
    EXPECT_EQ(argv[argv.size() - 2], "['file://" + (root / "files").string() +
                                         "/a%20b%3B%20%24%28touch%20pwned%29%20%60id%60%20%27q%27%"
                                         "20%22d%22%20%5Bx%5D%2C%2520%20%7By%7D.txt']");
    EXPECT_EQ(argv.back(), "");
    expect_reaped();
    EXPECT_EQ(runs().size(), 1u);  // the file manager answered: no folder opened
}

TEST_F(OpenPathTest, RevealOpensTheFolderWhenNoFileManagerAnswers) {
    install("gdbus", 1);
    install("xdg-open");
    const fs::path file = hostile_file();
    reveal_in_file_manager(file);
    // Two runs are expected, the failed gdbus call and then xdg-open on the parent folder. The
    // records come in no fixed order, so the check looks for the second one anywhere.
    const auto seen = wait_for_runs(2);
    EXPECT_THAT(seen, ::testing::Contains(ElementsAre("xdg-open", (root / "files").string())));
    expect_reaped();
}

TEST_F(OpenPathTest, RevealWithoutGdbusOpensTheFolder) {
    install("xdg-open");
    reveal_in_file_manager(hostile_file());
    EXPECT_THAT(wait_for_runs(1), ElementsAre(ElementsAre("xdg-open", (root / "files").string())));
}

}  // namespace
}  // namespace tarvelo::platform
