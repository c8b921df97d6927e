// The webcam section and its camera preview, with cameras that follow a script.
#include <gmock/gmock.h>

#include <fstream>

#include "gui/webcam/webcam_fixture.h"

namespace tarvelo::gui::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Gives each test one camera that opens at once and delivers frames without end. Tests that need a
// slow, failing or missing camera replace cameras.make or the scan's result before build().
class WebcamScreenTest : public WebcamTest {
  protected:
    WebcamScreenTest() {
        scanner.result.video_devices = {camera};
        cameras.make = [](const core::CaptureDevice&) {
            return std::make_unique<ScriptedCamera>(std::vector<bool>{}, true);
        };
    }
    std::string preview_text() { return cget(screen->preview_label, "-text"); }
};

TEST_F(WebcamScreenTest, BeforeAnyScanNothingIsChosenAndNoCameraOpens) {
    // The latch holds the scan back, so the checks below see the screen as it is before any device
    // is known.
    scanner.gate = std::make_shared<std::latch>(1);
    build();
    screen->shown();
    EXPECT_EQ(cget(screen->video_combo, "-values"), "");
    EXPECT_EQ(interp.call({screen->video_combo, "get"}), "");
    EXPECT_EQ(interp.call({screen->audio_combo, "get"}), "Sin audio");
    EXPECT_EQ(interp.call({screen->resolution_combo, "get"}), "1280x720");
    EXPECT_EQ(preview_text(), "Selecciona una cámara para ver la vista previa");
    EXPECT_EQ(cameras.openings, 0);
    // Lets the scan go and waits for its result, so that it does not stay blocked on the latch
    // when the test ends.
    scanner.gate->count_down();
    ASSERT_TRUE(pump_until([&] { return devices._devices_loaded; }));
}

// Going away and coming back must reuse the open camera. The openings, the log file and the number
// of waiting timers each show a second opening or a second preview loop in their own way.
TEST_F(WebcamScreenTest, ShowLeaveShowOpensTheCameraOnceAndWritesOneLog) {
    build();
    show_section();
    ASSERT_TRUE(pump_until([&] { return screen->preview_photo != nullptr; }));
    EXPECT_EQ(cameras.openings, 1);
    EXPECT_THAT(log_lines(), ElementsAre("device: \"Cámara 'Test'\"  node: /dev/video7",
                                         HasSubstr("cv2 version: 4."), "fake: opened"));
    // 640x480 fits the box as 300x225.
    EXPECT_EQ(interp.call_int({"image", "width", screen->preview_photo->name()}), 300);
    // The width shrinks from 640 to 300, and 480 * 300 / 640 is 225, so the proportions are kept.
    EXPECT_EQ(interp.call_int({"image", "height", screen->preview_photo->name()}), 225);
    // Removed so that its absence further down proves that the later steps wrote no new log.
    std::filesystem::remove(log_file());

    screen->hidden();
    // Hiding cancels the timer that draws the next picture and leaves the camera open, which is
    // why showing again needs no opening.
    EXPECT_FALSE(screen->preview_job);
    EXPECT_TRUE(screen->preview_cap);  // paused, the camera kept
    screen->shown();
    EXPECT_TRUE(screen->preview_job);
    // Choosing the camera shown changes nothing either.
    interp.call({"event", "generate", screen->video_combo, "<<ComboboxSelected>>"});
    tk::pump_idle(interp);
    EXPECT_EQ(cameras.openings, 1);
    EXPECT_FALSE(std::filesystem::exists(log_file()));
    // The single timer is the preview's own. Two would mean that showing again, or choosing the
    // same camera, had started another loop beside the first.
    EXPECT_EQ(interp.timers_waiting(), 1u);
}

// One way a camera may behave and what the preview should make of it.
struct PreviewRow {
    std::string name;
    // An empty script differs from none: with an empty one the camera opens and goes straight to
    // then_frames, with none the factory returns null.
    std::optional<std::vector<bool>> script;  // none: the opening fails
    // What each read gives once the script is used up: frames if true, failures if false.
    bool then_frames;
    bool runs;
    std::string text;  // the box's text when it shows no picture
};

// GoogleTest finds this by its name and the row's namespace and prints the row's name in messages
// instead of its raw bytes.
void PrintTo(const PreviewRow& row, std::ostream* out) {
    *out << row.name;
}

// The good frame comes first so that the preview has shown a picture before it fails. With 25
// failures the script has 26 entries, and with 0 it is the single frame.
std::vector<bool> one_frame_then_failures(int failures) {
    std::vector<bool> script{true};
    script.insert(script.end(), failures, false);
    return script;
}

class PreviewTable : public WebcamScreenTest, public ::testing::WithParamInterface<PreviewRow> {};

TEST_P(PreviewTable, OpensShowsAndGivesUpOnlyAfterTooManyFailures) {
    const PreviewRow& row = GetParam();
    // The row is captured as a copy, although the local name is a reference, so the factory owns
    // its script.
    cameras.make = [row](const core::CaptureDevice&) -> std::unique_ptr<Camera> {
        if (!row.script) {
            return nullptr;
        }
        return std::make_unique<ScriptedCamera>(*row.script, row.then_frames);
    };
    build();
    show_section();
    if (row.runs) {
        // Past the failures: the frames after them show.
        ASSERT_TRUE(pump_until([&] {
            // The first frame alone would satisfy the picture and the zero count. A sequence above
            // 1 asks for a later frame, one that came after the failures in the script.
            return screen->preview_photo && screen->preview_fail_count == 0 &&
                   screen->preview_cap->latest().sequence > 1;
        }));
        EXPECT_TRUE(screen->preview_cap);
        EXPECT_TRUE(screen->preview_photo);
        EXPECT_TRUE(screen->preview_job);
    } else {
        // Giving up lets go of the camera, so an empty preview_cap marks the end both for a camera
        // that failed later and for one that did not open.
        ASSERT_TRUE(pump_until([&] { return !screen->preview_cap; }));
        EXPECT_EQ(preview_text(), row.text);
        EXPECT_FALSE(screen->preview_photo);
        EXPECT_FALSE(screen->preview_job);
        // No timer is left, so the loop has really ended and is not merely waiting to try again.
        EXPECT_EQ(interp.timers_waiting(), 0u);
    }
    EXPECT_EQ(cameras.openings, 1);
}

// The second and third rows sit on either side of the limit: 25 failures in a row are borne, the
// 26th ends the preview. The last two rows show different texts, since a camera that did not open
// points the user to the log.
INSTANTIATE_TEST_SUITE_P(
    Rows, PreviewTable,
    ::testing::Values(
        PreviewRow{"frames", std::vector<bool>{}, true, true, ""},
        PreviewRow{"25 failures, then frames", one_frame_then_failures(25), true, true, ""},
        PreviewRow{"26 failures", one_frame_then_failures(26), true, false,
                   "Vista previa no disponible"},
        PreviewRow{"failing for good", one_frame_then_failures(0), false, false,
                   "Vista previa no disponible"},
        PreviewRow{"no back end opens it", std::nullopt, false, false,
                   "Vista previa no disponible\n(no abrió con ningún método - ver registro)"}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in these names, so "26 failures"
        // becomes "26_failures". The rows must stay different after the replacement.
        std::string name = info.param.name;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
        return name;
    });

// The camera factory blocks until released, so the opening has to happen away from the thread that
// runs the window.
TEST_F(WebcamScreenTest, ACameraSlowToOpenLeavesTheWindowRunning) {
    auto slow = std::make_shared<SlowOpening>();
    cameras.make = [slow](const core::CaptureDevice&) {
        slow->wait();
        return std::make_unique<ScriptedCamera>(std::vector<bool>{}, true);
    };
    build();
    screen->shown();
    ASSERT_TRUE(pump_until([&] { return devices._devices_loaded; }));
    bool turned = false;
    // A timer can fire only if the event loop is turning. Its run within two seconds, with the
    // opening still held, shows that the window does not wait for the camera.
    interp.after(std::chrono::milliseconds(10), [&] { turned = true; });
    ASSERT_TRUE(pump_until([&] { return turned; }, std::chrono::milliseconds(2000)));
    EXPECT_TRUE(screen->opening_camera());
    EXPECT_FALSE(screen->preview_cap);

    slow->released = true;
    ASSERT_TRUE(pump_until([&] { return screen->preview_photo != nullptr; }));
    EXPECT_EQ(cameras.openings, 1);
}

TEST_F(WebcamScreenTest, WithoutTheCameraLibraryEveryShowingExplainsAndLogs) {
    build({.camera_library_missing = [] { return std::string("ImportError: no cv2"); }});
    show_section();
    EXPECT_EQ(preview_text(), "Vista previa no disponible\n(OpenCV no cargó - ver registro)");
    EXPECT_EQ(cameras.openings, 0);
    const auto lines = log_lines();
    // The third line is counted but not compared; the two before it carry the failure and its
    // detail.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_THAT(lines[0], HasSubstr("no se pudo cargar el módulo cv2"));
    EXPECT_EQ(lines[1], "Detalle: ImportError: no cv2");
    // With the first log gone, the file found after the second showing must have been written by
    // that showing.
    std::filesystem::remove(log_file());
    screen->hidden();
    screen->shown();
    EXPECT_TRUE(std::filesystem::exists(log_file()));
}

// The rows follow the quoting of Python's repr: single quotes by default, double quotes if the
// text has a single quote but no double one. With both kinds inside, single quotes stay outside
// and the inner ones are escaped. Backslashes are doubled and a tab is written as \t.
TEST_F(WebcamScreenTest, QuotedNamesReadBack) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Integrated Camera", "'Integrated Camera'"},
        {"Cámara d'oro", "\"Cámara d'oro\""},
        {"a'b\"c\\", "'a\\'b\"c\\\\'"},
        {"tab\there", "'tab\\there'"},
    };
    for (const auto& [name, quoted] : rows) {
        EXPECT_EQ(quoted_literal(name), quoted) << name;
    }
}

// With no camera in the scan the list has nothing to choose, so the click must end in the warning
// and begin neither kind of recording.
TEST_F(WebcamScreenTest, AnEmptyCameraChoiceStartsNothing) {
    scanner.result.video_devices.clear();
    build();
    show_section();
    click(screen->webcam_rec.rec_btn);
    EXPECT_EQ(status, std::make_pair(std::string("No se detectaron dispositivos. Conecta un "
                                                 "micrófono/cámara y actualiza."),
                                     std::string("warning")));
    EXPECT_FALSE(screen->recording_frames());
    EXPECT_FALSE(screen->webcam_rec.task);
}

}  // namespace
}  // namespace tarvelo::gui::testing
