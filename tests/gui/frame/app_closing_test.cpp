// Closing the window: what it asks, what it cancels and stops, and when it stays open.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui/frame/app_fixture.h"

namespace tarvelo::gui::testing {
namespace {

using ::testing::ElementsAre;

// Notes its name when it is stopped, whether at once or waiting for its file.
struct FakeRecording : Recording {
    // The log is kept by reference, so it has to outlive the recording. Sharing one list between
    // recordings is what lets a test check the order in which they were stopped.
    FakeRecording(std::vector<std::string>& log, std::string name)
        : log(log), name(std::move(name)) {}
    void start() override {}
    bool pause() override { return false; }
    bool resume() override { return false; }
    bool paused() const override { return false; }
    void stop() override { log.push_back(name); }
    void stop_and_wait(std::chrono::milliseconds) override { log.push_back(name); }

    std::vector<std::string>& log;
    std::string name;
};

// The defaults describe a window that closes at once without a question, so a row names only what
// differs from that.
struct Row {
    std::string name;
    std::optional<bool> download_cancelled{};  // a download task, cancelled or not
    std::vector<std::string> recorders{};      // "screen", "audio", "webcam"
    std::optional<bool> answer{};              // none: no question may be asked
    bool closes = true;
    bool cancels = false;  // the running download ends up cancelled
    std::vector<std::string> stops{};
};

// GoogleTest finds this by its name and argument type, and then shows a failing row by its name
// instead of its raw bytes.
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

class AppClosingTest : public AppTest {
  protected:
    void build() {
        make_app();
        app->calls.clear();
    }
    // What the window manager's close button runs.
    void press_close_button() {
        // The inner call asks Tk for the command registered for the close button, and the outer
        // one runs it. The test therefore also fails if the app never registered one.
        interp.call({interp.call({"wm", "protocol", ".", "WM_DELETE_WINDOW"})});
    }
    // It takes the first idle module, else one more.
    std::shared_ptr<core::DownloadTask> add_download(bool cancelled = false) {
        // The task is never started, so it cannot finish or fail by itself, and cancelled()
        // changes only through a cancel.
        auto task = unstarted_download();
        if (cancelled) {
            task->cancel();
        }
        auto& slots = app->downloader->slots;
        const auto idle = std::find_if(slots.begin(), slots.end(),
                                       [](const auto& slot) { return !slot->current_task; });
        if (idle == slots.end()) {
            // The added slot has a task but no widgets of its own.
            slots.push_back(std::make_unique<DownloadSlot>());
            slots.back()->current_task = task;
        } else {
            (*idle)->current_task = task;
        }
        return task;
    }
    std::shared_ptr<FakeRecording> add_recording(const std::string& which) {
        // This must be a reference: the task has to be set in the app's own state, since a copy
        // would leave the app without a running recording.
        RecorderState& state = which == "screen"  ? screen_recorder().screen_rec
                               : which == "audio" ? audio_capture().audio_cap
                                                  : webcam_capture().webcam_rec;
        auto task = std::make_shared<FakeRecording>(stopped, which);
        state.task = task;
        return task;
    }

    std::vector<std::string> stopped;
};

class ClosingTable : public AppClosingTest, public ::testing::WithParamInterface<Row> {};

TEST_P(ClosingTable, AsksOnlyWhileSomethingRunsThenEndsItAndCloses) {
    const Row& row = GetParam();
    build();
    std::shared_ptr<core::DownloadTask> download;
    // This asks whether the row has a download at all; the value inside says whether that download
    // is already cancelled.
    if (row.download_cancelled) {
        download = add_download(*row.download_cancelled);
    }
    for (const std::string& which : row.recorders) {
        add_recording(which);
    }
    // The answer has to be ready before the button is pressed, because the question is asked and
    // answered within that call.
    if (row.answer) {
        dialogs.answer_yes_no(*row.answer);
    }

    press_close_button();

    if (row.answer) {
        ASSERT_EQ(dialogs.calls().size(), 1u);
        EXPECT_EQ(dialogs.calls()[0].kind, tk::DialogKind::yes_no);
        EXPECT_EQ(dialogs.calls()[0].title, "Tarvelo Pro");
        EXPECT_EQ(dialogs.calls()[0].message,
                  "¿Deseas salir? Las descargas activas se cancelarán.");
    } else {
        EXPECT_TRUE(dialogs.calls().empty());
    }
    EXPECT_EQ(root_gone(), row.closes);
    // A download that was cancelled beforehand is left out, as its state says nothing about what
    // closing did.
    if (download && !*row.download_cancelled) {
        EXPECT_EQ(download->cancelled(), row.cancels);
    }
    // The comparison includes the order, and an empty list means that no recording was stopped.
    EXPECT_EQ(stopped, row.stops);
}

// The recordings are added in a different order from the one expected in stops: webcam, audio,
// screen must still end as screen, audio, webcam. A download already cancelled still sits in its
// slot, yet it raises no question. After a no, nothing is cancelled or stopped.
INSTANTIATE_TEST_SUITE_P(
    Rows, ClosingTable,
    ::testing::Values(Row{.name = "nothing running"}, Row{.name = "only the idle download module"},
                      Row{.name = "a download already cancelled", .download_cancelled = true},
                      Row{.name = "a download, answered no",
                          .download_cancelled = false,
                          .answer = false,
                          .closes = false},
                      Row{.name = "a download, answered yes",
                          .download_cancelled = false,
                          .answer = true,
                          .cancels = true},
                      Row{.name = "only a recording, answered no",
                          .recorders = {"audio"},
                          .answer = false,
                          .closes = false},
                      Row{.name = "screen and audio, answered yes",
                          .recorders = {"audio", "screen"},
                          .answer = true,
                          .stops = {"screen", "audio"}},
                      Row{.name = "everything, answered yes",
                          .download_cancelled = false,
                          .recorders = {"webcam", "audio", "screen"},
                          .answer = true,
                          .cancels = true,
                          .stops = {"screen", "audio", "webcam"}}));

TEST_F(AppClosingTest, AfterNoTheWindowWorksOnAndAsksAgainNextTime) {
    build();
    const auto download = add_download();
    dialogs.answer_yes_no(false);
    press_close_button();
    EXPECT_FALSE(root_gone());
    // Switching the section shows that the window still responds after the refused close.
    app->_show_section("library");
    EXPECT_EQ(app->current_section, "library");

    // The first download is still running, so the same question comes again. The count of two
    // below covers both presses.
    dialogs.answer_yes_no(true);
    press_close_button();
    EXPECT_EQ(dialogs.calls().size(), 2u);
    EXPECT_TRUE(download->cancelled());
    EXPECT_TRUE(root_gone());
}

TEST_F(AppClosingTest, RunningJobsAreReadAgainAfterTheQuestionAndASecondCloseWaits) {
    build();
    const auto first = add_download();
    add_recording("screen");
    add_recording("audio");
    std::shared_ptr<core::DownloadTask> second;
    // This runs inside the outer press_close_button, after the question has opened and before its
    // answer is returned.
    dialogs.during_question = [&] {
        // The user presses the close button again, the screen recording ends by itself
        // and a download starts, all while the box is open.
        press_close_button();
        // Dropping the task is how a recording that has ended looks to the app. "screen" must then
        // be missing from the stopped list, although it was running when the question came up.
        screen_recorder().screen_rec.task.reset();
        // This download did not exist when the question was asked, so it is cancelled only if the
        // app looks at its slots again after the answer.
        second = add_download();
    };
    dialogs.answer_yes_no(true);

    press_close_button();

    // The press made inside the box must not open a second one.
    EXPECT_EQ(dialogs.calls().size(), 1u);
    EXPECT_TRUE(first->cancelled());
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->cancelled());
    EXPECT_THAT(stopped, ElementsAre("audio"));
    EXPECT_TRUE(root_gone());
}

}  // namespace
}  // namespace tarvelo::gui::testing
