/*
 * Checks the last step of a self-update, in which a shell script waits for the old program to end,
 * puts the staged build in its place, starts it and rolls back unless it confirms its start. The
 * fixture builds an installed program, a staged one and a private temporary folder, with small
 * shell scripts as the programs. A test prepares the staged build and the old program's process
 * id, calls hand_over, and then reads the script's log, the record of starts and the remaining
 * files. The final tests cover who may update at all and the confirmation that the new program
 * gives.
 */
#include "core/updater/handover.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/processes.h"
#include "staging_fixture.h"
#include "support/child.h"
#include "testkit/processes.h"
#include "testkit/wait.h"

namespace tarvelo::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A path no shell could take as written, for the folder that holds the install.
const std::string HOSTILE = "pre fix 'q' \"d\" $HOME `id` $(id)\nline";

// A stand-in for the program: records its start (name, then the confirmation file it
// was given, or "-") and, as `confirming`, confirms it; then ends with `status`, or
// keeps running as `hanging`.
std::string stub_program(const fs::path& record, const std::string& label, bool confirming,
                         int status = 0, bool hanging = false) {
    // In the shell, ${NAME:--} gives "-" when the variable is unset or empty. The record's path
    // stands in single quotes, so it must not contain one itself; it therefore lies outside the
    // folder with the hostile name.
    std::string text = "#!/bin/sh\nprintf '%s %s\\n' '" + label +
                       "' \"${TARVELO_UPDATE_CONFIRM:--}\" >> '" + record.string() + "'\n";
    if (confirming) {
        // The shell's empty command with a redirection creates the confirmation file without
        // writing to it.
        text += ": > \"$TARVELO_UPDATE_CONFIRM\"\n";
    }
    // exec replaces the shell by sleep, so the hanging program stays a single process under the
    // pid it was started with.
    text += hanging ? "exec sleep 600\n" : "exit " + std::to_string(status) + "\n";
    return text;
}

// Creates missing parent folders and gives the file mode 0755, so that it can be started.
void write_program(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    testkit::write_file(path, text);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

class HandoverTest : public test::UpdateFolderTest {
  protected:
    // Installs the old version and shortens the script's waiting: three checks of 20 ms give a
    // running program about 60 ms to end, and the pauses are zero. Tests that need a slower or
    // faster confirmation change confirm_limit.
    HandoverTest() {
        fs::create_directories(tmp);
        write_program(install / "TarveloPro", stub_program(record, "old", true));
        // Belongs to the install but not to the staged builds, so it shows whether files missing
        // from an update survive.
        testkit::write_file(install / "data.txt", "kept");
        options.self_update = true;
        options.executable = install / "TarveloPro";
        options.script = {.wait_checks = 3,
                          .check_interval = 20ms,
                          .kill_pause = 0ms,
                          .copy_pause = 0ms,
                          .launch_pause = 0ms,
                          .confirm_limit = 5s};
    }

    // The old program: a process that has already ended.
    void program_gone() {
        support::ChildOptions sleeper;
        sleeper.argv = {"true"};
        auto child = support::Child::spawn(sleeper);
        // The id is taken before the child's output is read to its end, while its start time can
        // still be looked up. Pid and start time together name this one process, even if the pid
        // is used again later.
        const platform::InstanceId id{child.pid(), *platform::process_start_time(child.pid())};
        child.read_lines([](std::string_view, support::Stream) {});
        options.program = id;
    }

    // Runs the hand-over and waits for the script to finish; returns its log's lines.
    std::vector<std::string> hand_over() {
        // Despite its name the function returns to its caller, with true when the script has been
        // started.
        EXPECT_TRUE(launch_self_update_and_exit(stage, options));
        // The script's private folder is the only thing written to the temporary folder.
        std::vector<fs::path> folders;
        for (const auto& entry : fs::directory_iterator(tmp)) {
            folders.push_back(entry.path());
        }
        // ASSERT cannot be used in a function that returns a value, so the empty case is recorded
        // here and left by hand below.
        EXPECT_EQ(folders.size(), 1u);
        if (folders.empty()) {
            return {};
        }
        // Kept for the tests, which look for the log and the confirmation file in it.
        script_folder = folders.front();
        EXPECT_EQ(fs::status(script_folder).permissions(), fs::perms::owner_all);
        const auto log = script_folder / UPDATER_LOG_NAME;
        // The script's own file disappears when the script is done, so its absence is the sign to
        // read the log.
        EXPECT_TRUE(testkit::wait_until(
            [&] { return !fs::exists(script_folder / UPDATER_SCRIPT_NAME); }, 30s))
            << testkit::read_file(log);
        return testkit::split_ended(testkit::read_file(log), '\n');
    }

    // The log's lines without their time.
    static std::vector<std::string> events(const std::vector<std::string>& lines) {
        std::vector<std::string> found;
        for (const auto& line : lines) {
            // Turns "[time] File copy completed" into "File copy completed". Lines without a
            // leading bracket, such as the second half of a path with a line end in it, stay as
            // they are.
            found.push_back(line.starts_with("[") ? line.substr(line.find("] ") + 2) : line);
        }
        return found;
    }

    // One line for each start of a stub, oldest first, since the stubs append to the record.
    std::vector<std::string> starts() const {
        return testkit::split_ended(testkit::read_file(record), '\n');
    }

    UpdaterOptions options;
    // The members below build their paths from this one and from each other, so their order
    // matters.
    testkit::TempDir base{"handover"};
    // Points the temporary folder into the test's own tree, where hand_over can count what was
    // written.
    testkit::ScopedEnv tmp_env{"TMPDIR", (base / "tmp").string()};
    fs::path tmp = base / "tmp";
    // The whole install lies below this name, so each path the script handles has quotes, a dollar
    // sign, backticks and a line end in it.
    fs::path prefix = base / HOSTILE;
    fs::path install = prefix / "Tarvelo Pro";
    fs::path record = base / "starts.txt";
    fs::path stage = staging / "Top";
    fs::path script_folder;
};

TEST_F(HandoverTest, SwapsInTheNewBuildStartsItAndLogsEachStep) {
    write_program(stage / "TarveloPro", stub_program(record, "new", true));
    testkit::write_file(stage / "new.txt", "new");
    program_gone();
    const auto lines = hand_over();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_THAT(lines[0], HasSubstr("] Update script started"));
    // The install's path holds a line end: it is written whole, as it is.
    const std::string log = testkit::read_file(script_folder / UPDATER_LOG_NAME);
    EXPECT_THAT(log, HasSubstr("\nTARGET_DIR=" + install.string() + "\n"));
    EXPECT_THAT(log, HasSubstr("] Launching \"" + install.string() + "/TarveloPro\"\n"));
    const auto all = events(lines);
    // These have to appear once each and in this order.
    const std::vector<std::string> steps = {
        "Waiting for PID " + std::to_string(options.program->pid) + " to exit...",
        "Process exited normally",
        "Starting file copy...",
        "File copy completed",
        "New version in place",
        "App launched successfully",
        "Update confirmed",
        "Update script finished"};
    std::vector<std::string> seen;
    for (const auto& line : all) {
        // Keeps only lines that are among the expected steps. Other lines in the log do no harm,
        // but a repeated, missing or misplaced step makes the lists differ.
        if (std::find(steps.begin(), steps.end(), line) != steps.end()) {
            seen.push_back(line);
        }
    }
    EXPECT_EQ(seen, steps) << ::testing::PrintToString(all);
    EXPECT_THAT(all, Contains("STAGE_DIR=" + stage.string()));
    EXPECT_THAT(all, Contains("EXE_NAME=TarveloPro"));

    // The new build over the old files, started with its confirmation file.
    EXPECT_EQ(testkit::read_file(install / "TarveloPro"), stub_program(record, "new", true));
    EXPECT_EQ(testkit::read_file(install / "new.txt"), "new");
    EXPECT_EQ(testkit::read_file(install / "data.txt"), "kept");
    ASSERT_EQ(starts().size(), 1u);
    // The new program was given a file inside the script's private folder to confirm with.
    EXPECT_EQ(starts()[0], "new " + (script_folder / "confirmed").string());
    // Nothing is left but the install, the empty update folder and the log.
    EXPECT_THAT(test::tree_of(prefix), ElementsAre("Tarvelo Pro/", "Tarvelo Pro/TarveloPro",
                                                   "Tarvelo Pro/data.txt", "Tarvelo Pro/new.txt"));
    EXPECT_THAT(test::tree_of(root), IsEmpty());
    // Script and confirmation file are gone, and only the log stays for later reading.
    EXPECT_THAT(test::tree_of(script_folder), ElementsAre(UPDATER_LOG_NAME));
}

TEST_F(HandoverTest, ObsoleteInternalFolderGoesOnlyWhenTheNewBuildHasNone) {
    struct Case {
        const char* name;
        bool staged_internal;
        std::vector<std::string> internal_after;
    };
    // Files are copied over the old ones, so old.so survives beside new.so when both builds have
    // the folder. Without a staged _internal, the old folder is removed as a whole.
    const Case cases[] = {
        {"the new build has none", false, {}},
        {"the new build has one", true, {"new.so", "old.so"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The install carries over from row to row, and the first row ends without this folder.
        fs::create_directories(install / "_internal");
        testkit::write_file(install / "_internal" / "old.so", "old");
        write_program(stage / "TarveloPro", stub_program(record, "new", true));
        if (row.staged_internal) {
            fs::create_directories(stage / "_internal");
            testkit::write_file(stage / "_internal" / "new.so", "new");
        }
        program_gone();
        const auto all = events(hand_over());
        EXPECT_EQ(std::count(all.begin(), all.end(), "Removing obsolete _internal folder"),
                  row.staged_internal ? 0 : 1);
        if (row.internal_after.empty()) {
            EXPECT_FALSE(fs::exists(install / "_internal"));
        } else {
            EXPECT_EQ(test::tree_of(install / "_internal"), row.internal_after);
        }
        // hand_over expects exactly one folder in here, so the one of this row has to go before
        // the next.
        fs::remove_all(tmp);
        fs::create_directories(tmp);
    }
}

TEST_F(HandoverTest, ANewBuildThatDoesNotConfirmIsRolledBack) {
    struct Case {
        const char* name;
        std::string program;
        std::string event;
    };
    const Case cases[] = {
        {"it exits with 1", stub_program(record, "new", false, 1),
         "The new version ended before it showed its window"},
        {"it never shows its window", stub_program(record, "new", false, 0, true),
         "The new version did not show its window in time"},
    };
    // One row never confirms and never ends, so this limit decides how long the script waits
    // before it rolls back.
    options.script.confirm_limit = 300ms;
    const std::string old_program = testkit::read_file(install / "TarveloPro");
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The starts are counted for each row, so the record begins empty.
        fs::remove(record);
        write_program(stage / "TarveloPro", row.program);
        program_gone();
        const auto all = events(hand_over());
        EXPECT_THAT(all, Contains(row.event));
        EXPECT_THAT(all, Contains("Rollback: putting the previous version back"));
        EXPECT_EQ(testkit::read_file(install / "TarveloPro"), old_program);
        // The old files are back, with no staged file and no saved copy beside them.
        EXPECT_THAT(test::tree_of(prefix),
                    ElementsAre("Tarvelo Pro/", "Tarvelo Pro/TarveloPro", "Tarvelo Pro/data.txt"));
        // The new one was started to confirm, then the old one plainly.
        ASSERT_TRUE(testkit::wait_until([&] { return starts().size() == 2; }));
        EXPECT_EQ(starts()[0], "new " + (script_folder / "confirmed").string());
        // The dash shows that the restored program got no confirmation file; its start is not
        // being tested.
        EXPECT_EQ(starts()[1], "old -");
        fs::remove_all(tmp);
        fs::create_directories(tmp);
    }
}

TEST_F(HandoverTest, ARenamedExecutableIsTheOneStarted) {
    // The staged name differs from the installed TarveloPro, so the log and the start show that
    // the script takes the name from the new build.
    write_program(stage / "TarveloPro-2", stub_program(record, "renamed", true));
    program_gone();
    const auto all = events(hand_over());
    EXPECT_THAT(all, Contains("EXE_NAME=TarveloPro-2"));
    EXPECT_THAT(all, Contains("Update confirmed"));
    EXPECT_THAT(starts(), ElementsAre("renamed " + (script_folder / "confirmed").string()));
}

TEST_F(HandoverTest, ARunningProgramIsEndedOnlyWhenPidAndStartTimeMatch) {
    write_program(stage / "TarveloPro", stub_program(record, "new", true));
    struct Case {
        const char* name;
        bool same_start;
        const char* event;
        bool killed;
    };
    // Both rows leave a process running under the given pid. With the right start time the
    // script's waiting runs out and it kills the process; with another start time it treats the
    // program as already gone and leaves the process alone.
    const Case cases[] = {
        {"the program's own process", true, "Timeout - force killing PID ", true},
        {"another process under its pid", false, "Process exited normally", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Written again for each row, because a completed update leaves nothing in the staging
        // folder.
        write_program(stage / "TarveloPro", stub_program(record, "new", true));
        support::ChildOptions sleeper;
        sleeper.argv = {"sleep", "600"};
        auto child = support::Child::spawn(sleeper);
        const auto start = *platform::process_start_time(child.pid());
        // One off from the real start time, as if the pid had passed to another process after the
        // program ended.
        options.program = platform::InstanceId{child.pid(), row.same_start ? start : start + 1};
        const auto all = events(hand_over());
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const std::string& line) {
            // Only the beginning is compared, because the timeout line ends with the pid.
            return line.starts_with(row.event);
        })) << ::testing::PrintToString(all);
        EXPECT_EQ(testkit::process_gone(child.pid()), row.killed);
        fs::remove_all(tmp);
        fs::create_directories(tmp);
    }
}

TEST_F(HandoverTest, WithoutAnExecutableOnTopOfTheStagedFilesNothingIsStarted) {
    const std::string no_executable =
        "La actualización descargada no contiene archivos ejecutables.\nDirectorio staging: ";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string count;
    };
    // The count covers files at any depth and of any kind: a file in a subfolder, one without
    // execute permission and a link each count as one, though none of them can be started as the
    // new version.
    const Case cases[] = {
        {"no staged folder", [] {}, "0"},
        {"only in a subfolder", [&] { write_program(stage / "bin" / "TarveloPro", "#!/bin/sh\n"); },
         "1"},
        {"not executable",
         [&] {
             write_program(stage / "TarveloPro", "#!/bin/sh\n");
             // Execute permission for group and others but not for the owner, so having some
             // execute bit set is not enough.
             fs::permissions(stage / "TarveloPro", fs::perms::owner_read | fs::perms::group_exec |
                                                       fs::perms::others_exec);
         },
         "1"},
        {"a link to an executable",
         [&] {
             // The target is a working executable, and the link is still not accepted as the
             // program.
             fs::create_directories(stage);
             fs::create_symlink(install / "TarveloPro", stage / "TarveloPro");
         },
         "1"},
        {"another program", [&] { write_program(stage / "other", "#!/bin/sh\n"); }, "1"},
    };
    program_gone();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Clears what the previous row arranged; the first row relies on the folder being absent.
        fs::remove_all(stage);
        row.arrange();
        try {
            launch_self_update_and_exit(stage, options);
            ADD_FAILURE() << "handed over";
        } catch (const UpdateError& error) {
            EXPECT_EQ(error.what(),
                      no_executable + stage.string() + "\nArchivos encontrados: " + row.count);
        }
        // The staged files are checked before the script's folder is created, so a refusal leaves
        // nothing behind.
        EXPECT_THAT(test::tree_of(tmp), IsEmpty());
    }
}

TEST_F(HandoverTest, OnlyABuildForItInAFolderOfTheUsersOwnCanUpdateItself) {
    write_program(stage / "TarveloPro", stub_program(record, "new", true));
    EXPECT_TRUE(can_self_update(options));
    struct Case {
        const char* name;
        std::function<void(UpdaterOptions&)> arrange;
    };
    // Some rows change a copy of the options and others change permissions on disk, which is why
    // the loop restores both folders afterwards.
    const Case cases[] = {
        {"the build option is off", [](UpdaterOptions& with) { with.self_update = false; }},
        {"a read-only install folder",
         [&](UpdaterOptions&) {
             fs::permissions(install, fs::perms::owner_write, fs::perm_options::remove);
         }},
        {"a read-only folder above it",
         [&](UpdaterOptions&) {
             // Without write permission on the parent, no entry beside the install folder can be
             // created or renamed, even if the install folder itself is writable.
             fs::permissions(prefix, fs::perms::owner_write, fs::perm_options::remove);
         }},
        {"a system prefix", [](UpdaterOptions& with) { with.executable = "/usr/bin/env"; }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto with = options;
        row.arrange(with);
        EXPECT_FALSE(can_self_update(with));
        // A refusal here is a plain false, not an UpdateError as with unusable staged files.
        EXPECT_FALSE(launch_self_update_and_exit(stage, with));
        EXPECT_THAT(test::tree_of(tmp), IsEmpty());
        // Gives back the permissions for the next row and for the removal of the temporary folders
        // at the end.
        fs::permissions(install, fs::perms::owner_write, fs::perm_options::add);
        fs::permissions(prefix, fs::perms::owner_write, fs::perm_options::add);
    }
    // The test binary lies in the build tree, and the default build is no self-updating one.
    EXPECT_FALSE(can_self_update());
}

TEST(ConfirmUpdateStart, CreatesTheFileTheScriptWaitsFor) {
    testkit::TempDir dir("confirm");
    const auto marker = dir / "confirmed";
    {
        // Removes the variable for this block only; the braces end one setting before the next
        // begins.
        testkit::ScopedEnv unset(UPDATE_CONFIRM_VARIABLE, std::nullopt);
        confirm_update_start();
    }
    {
        testkit::ScopedEnv relative(UPDATE_CONFIRM_VARIABLE, "confirmed");
        confirm_update_start();
    }
    EXPECT_THAT(test::tree_of(dir.path()), IsEmpty());
    // Only now does the variable hold an absolute path, and the file appears exactly there.
    testkit::ScopedEnv set(UPDATE_CONFIRM_VARIABLE, marker.string());
    confirm_update_start();
    EXPECT_TRUE(fs::is_regular_file(marker));
    confirm_update_start();  // a second start changes nothing and throws nothing
    EXPECT_TRUE(fs::is_regular_file(marker));
}

}  // namespace
}  // namespace tarvelo::core
