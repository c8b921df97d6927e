/*
 * Tests both kinds of dialogs: ScriptedDialogs, which takes its answers from those the test
 * prepared and records what it was asked, and TkDialogs, which opens real Tk windows. A Tk dialog
 * blocks in its own event loop until a button is pressed, so those tests first call when_shown to
 * schedule the user's part and only then open the dialog. The scheduled action runs inside that
 * nested loop, reads or fills the widgets and presses a button, which lets the blocked call return
 * the answer under test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fixture.h"
#include "tk/scripted_dialogs.h"
#include "tk/tk_dialogs.h"

namespace tarvelo::tk::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// --- The scripted dialogs tests use ---------------------------------------------------

TEST(ScriptedDialogs, MessageBoxesAreRecordedWithTheirTexts) {
    ScriptedDialogs dialogs;
    dialogs.show_error("Tarvelo Pro - Error", "Disk full [x] $y");
    dialogs.show_info("Info", "Done");
    dialogs.show_warning("", "Careful");
    // An ASSERT, not an EXPECT, so that a short record ends the test before the indexing below
    // goes out of bounds.
    ASSERT_EQ(dialogs.calls().size(), 3u);
    EXPECT_EQ(dialogs.calls()[0].kind, DialogKind::error);
    EXPECT_EQ(dialogs.calls()[0].title, "Tarvelo Pro - Error");
    EXPECT_EQ(dialogs.calls()[0].message, "Disk full [x] $y");
    EXPECT_EQ(dialogs.calls()[1].kind, DialogKind::info);
    EXPECT_EQ(dialogs.calls()[2].kind, DialogKind::warning);
    EXPECT_EQ(dialogs.calls()[2].message, "Careful");
}

TEST(ScriptedDialogs, QuestionsAndChoosersTakePreparedAnswersInOrder) {
    ScriptedDialogs dialogs;
    dialogs.answer_yes_no(true);
    dialogs.answer_yes_no(false);
    dialogs.answer_directory("/tmp/out");
    dialogs.answer_open_file(std::nullopt);
    dialogs.answer_save_file("/tmp/a.mp4");
    EXPECT_TRUE(dialogs.ask_yes_no("Tarvelo Pro", "Exit?"));
    EXPECT_FALSE(dialogs.ask_yes_no("Tarvelo Pro", "Really?"));
    EXPECT_EQ(dialogs.choose_directory("Pick", "/home"), "/tmp/out");
    const FileRequest request{
        .title = "Open", .initial_dir = "/videos", .filetypes = {{"Video", {"*.mp4", "*.mkv"}}}};
    EXPECT_EQ(dialogs.open_file(request), std::nullopt);
    EXPECT_EQ(dialogs.save_file({.initial_file = "a.mp4"}), "/tmp/a.mp4");
    // Two yes/no answers, a folder, an open and a save were prepared, and five questions used them
    // up. The nullopt given to answer_open_file counts as an answer too: it stands for a cancelled
    // chooser.
    EXPECT_EQ(dialogs.unanswered(), 0u);
    ASSERT_EQ(dialogs.calls().size(), 5u);
    EXPECT_EQ(dialogs.calls()[1].message, "Really?");
    EXPECT_EQ(dialogs.calls()[2].initial_dir, "/home");
    EXPECT_EQ(dialogs.calls()[3].filetypes, request.filetypes);
    EXPECT_EQ(dialogs.calls()[4].initial_file, "a.mp4");
}

TEST(ScriptedDialogs, UnexpectedQuestionIsReportedAndAnsweredNo) {
    std::vector<std::string> reports;
    // Passing a report function replaces the default abort, so the test can go on after an
    // unexpected question and inspect the report.
    ScriptedDialogs dialogs([&](const std::string& report) { reports.push_back(report); });
    EXPECT_FALSE(dialogs.ask_yes_no("Tarvelo Pro", "Delete the file?"));
    dialogs.answer_directory("/tmp");
    // The front answer is for a folder chooser, so it does not fit an open-file question. The
    // result is nullopt, the chooser's form of "no".
    EXPECT_EQ(dialogs.open_file({.title = "Open"}), std::nullopt);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_THAT(reports[0], HasSubstr("yes/no question \"Tarvelo Pro\""));
    EXPECT_THAT(reports[0], HasSubstr("Delete the file?"));
    EXPECT_THAT(reports[0], HasSubstr("next prepared answer: none"));
    EXPECT_THAT(reports[1], HasSubstr("next prepared answer: a folder chooser"));
    EXPECT_EQ(dialogs.unanswered(), 1u);  // the wrong-kind answer is kept
}

TEST(ScriptedDialogsDeathTest, UnexpectedQuestionAbortsByDefault) {
    // EXPECT_DEATH runs the block in a child process, so the abort does not end the test run, and
    // matches the text against what the child wrote to stderr.
    EXPECT_DEATH(
        {
            ScriptedDialogs dialogs;
            dialogs.ask_yes_no("Tarvelo Pro", "Exit?");
        },
        "Unexpected yes/no question");
}

// --- Tk's own dialogs, answered the way a user would ------------------------------------

class TkDialogsTest : public TkTest {
  protected:
    // Runs `action` once `window` exists; the dialog's own event loop runs the timer.
    void when_shown(const std::string& window, std::function<void()> action) {
        // Must be called before the dialog opens, because the dialog call does not return until
        // the action has closed it. The window may not exist yet, or may exist unmapped, so the
        // timer starts itself again every 10ms until both checks pass. Window and action are
        // captured by value since they outlive this call; what the action itself captures by
        // reference stays valid while the test is blocked in the dialog.
        interp.after(10ms, [this, window, action] {
            if (!interp.call_bool({"winfo", "exists", window}) ||
                !interp.call_bool({"winfo", "ismapped", window})) {
                when_shown(window, action);
                return;
            }
            try {
                // An exception must not escape into the event loop that called the timer, so it
                // becomes a test failure here.
                action();
            } catch (const std::exception& e) {
                // Closing the dialog lets the test end instead of waiting forever.
                ADD_FAILURE() << e.what();
                interp.call({"destroy", window});
            }
        });
    }

    // Call it at most once per test: _temp remembers a single directory, and only that one is
    // removed at the end.
    std::filesystem::path temp_dir() {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string that it
        // can modify, not a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "tkdlgXXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        _temp = made;
        return _temp;
    }

    // Runs after failed assertions too, so no directory is left behind. _temp stays empty in tests
    // that never asked for one.
    ~TkDialogsTest() override {
        if (!_temp.empty()) {
            std::filesystem::remove_all(_temp);
        }
    }

    // interp belongs to the base class, so it is already built when this member is initialised
    // from it.
    TkDialogs dialogs{interp};
    std::filesystem::path _temp;
};

TEST_F(TkDialogsTest, MessageBoxShowsTitleAndMessageAsGiven) {
    const std::string title = "Tarvelo Pro [exit 1] $x";
    // An unmatched brace, a newline, quotes, a semicolon and a final backslash would each change
    // the meaning of a script pasted together from text.
    const std::string message = "Line one {\nline two \"🎙\" ; \\";
    std::string shown_title;
    std::string shown_message;
    when_shown(".__tk__messagebox", [&] {
        shown_title = interp.call({"wm", "title", ".__tk__messagebox"});
        shown_message = interp.call({".__tk__messagebox.msg", "cget", "-text"});
        interp.call({".__tk__messagebox.ok", "invoke"});
    });
    // Returns only after the action has invoked the ok button, so both strings are filled in by
    // the time they are compared.
    dialogs.show_error(title, message);
    EXPECT_EQ(shown_title, title);
    EXPECT_EQ(shown_message, message);
}

TEST_F(TkDialogsTest, YesNoQuestionReturnsTheButtonPressed) {
    for (const auto& [button, expected] : {std::pair{"yes", true}, std::pair{"no", false}}) {
        SCOPED_TRACE(button);
        // The copy into a std::string makes the + below a string concatenation; two char pointers
        // could not be added.
        when_shown(".__tk__messagebox", [this, button = std::string(button)] {
            interp.call({".__tk__messagebox." + button, "invoke"});
        });
        EXPECT_EQ(dialogs.ask_yes_no("Tarvelo Pro", "Exit?"), expected);
    }
}

TEST_F(TkDialogsTest, FolderChooserReturnsTheFolderOrNothing) {
    const auto folder = temp_dir() / "clips [1] $x {y}";
    std::filesystem::create_directory(folder);
    when_shown(".__tk_choosedir", [this] {
        interp.call({".__tk_choosedir.contents.f2.ok", "invoke"});
    });
    // The folder is only offered as the starting point and ok is pressed without touching
    // anything, so the same path must come back despite its brackets, dollar and braces.
    EXPECT_EQ(dialogs.choose_directory("Destination", folder.string()), folder.string());

    when_shown(".__tk_choosedir", [this] {
        interp.call({".__tk_choosedir.contents.f2.cancel", "invoke"});
    });
    // Starts from the same valid folder, so nullopt can only come from the cancel button.
    EXPECT_EQ(dialogs.choose_directory("", folder.string()), std::nullopt);
}

TEST_F(TkDialogsTest, OpenFileReturnsTheTypedFile) {
    const auto folder = temp_dir();
    const auto file = folder / "video ñ [2].mp4";
    // The file has to exist, since Tk's open dialog accepts only existing files.
    std::ofstream(file) << "x";
    std::vector<std::string> offered;
    when_shown(".__tk_filedialog", [&] {
        const std::string menu = ".__tk_filedialog.contents.f2.menu.m";
        // "index end" gives the last entry's index, not a count, hence <=. Two file types give 1,
        // so entries 0 and 1 are read.
        for (int i = 0; i <= interp.call_int({menu, "index", "end"}); ++i) {
            offered.push_back(interp.call({menu, "entrycget", i, "-label"}));
        }
        interp.call({".__tk_filedialog.contents.f2.ent", "delete", 0, "end"});
        // Only the bare name is typed; the dialog joins it to initial_dir, which is why the full
        // path is expected back.
        interp.call({".__tk_filedialog.contents.f2.ent", "insert", 0, file.filename().string()});
        interp.call({".__tk_filedialog.contents.f2.ok", "invoke"});
    });
    const FileRequest request{.title = "Open a video",
                              .initial_dir = folder.string(),
                              .filetypes = {{"Video", {"*.mp4", "*.mkv"}}, {"All", {"*"}}}};
    EXPECT_EQ(dialogs.open_file(request), file.string());
    EXPECT_THAT(offered, ElementsAre("Video (*.mp4,*.mkv)", "All (*)"));
}

TEST_F(TkDialogsTest, SaveFileAddsTheDefaultExtension) {
    const auto folder = temp_dir();
    when_shown(".__tk_filedialog", [&] {
        // The entry starts with the initial file "x". Without this delete, inserting at 0 would
        // leave "outx".
        interp.call({".__tk_filedialog.contents.f2.ent", "delete", 0, "end"});
        interp.call({".__tk_filedialog.contents.f2.ent", "insert", 0, "out"});
        interp.call({".__tk_filedialog.contents.f2.ok", "invoke"});
    });
    const auto chosen = dialogs.save_file(
        {.initial_dir = folder.string(), .initial_file = "x", .default_extension = ".gif"});
    // "out" has no extension, so ".gif" is appended and the folder put in front.
    EXPECT_EQ(chosen, (folder / "out.gif").string());
}

}  // namespace
}  // namespace tarvelo::tk::testing
