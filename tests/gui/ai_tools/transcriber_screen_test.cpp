/*
 * Drives the transcriber sub-tool through a real AI tools section, with a scripted recognizer and
 * scripted dialogs in place of the outside services. A test chooses a file and an output folder,
 * starts a job, then pumps the event loop until the screen's busy flag clears. While the job runs,
 * the script can hold the recognizer at a chosen step so that the screen can be read in between.
 * Results are judged by the progress label, the status, the button and bar, the requests the
 * recognizer received and the file on disk.
 */
#include "gui/ai_tools/transcriber_screen.h"

#include <gmock/gmock.h>

#include <stdexcept>

#include "core/folders.h"
#include "gui/ai_tools/ai_tools_fixture.h"
#include "gui/ai_tools/fake_speech.h"
#include "support/utf8.h"
#include "testkit/files.h"

namespace tarvelo::gui::testing {
namespace {

using core::RecognitionProgress;
using Stage = core::RecognitionProgress::Stage;
using ::testing::ElementsAre;

// The section owns the screen and `screen` only points into it, so a test that resets the section
// must not use `screen` afterwards.
class TranscriberTest : public AiToolsTest {
  protected:
    TranscriberTest() {
        recognizer = std::make_shared<FakeRecognizer>();
        AiServices services;
        services.recognizer = recognizer;
        // The lambda reads both flags when it is called, so a test can change the answer after the
        // section is built. The throw is tested first and wins over `probe_answer`.
        services.probes["faster_whisper"] = [this]() -> bool {
            if (probe_throws) {
                throw std::runtime_error("broken module");
            }
            return probe_answer;
        };
        // Only the first row gets the real screen; the other rows stay as the fixture makes them.
        // The factory has to be in place before the rows are moved into the section.
        auto rows = probe_rows(log);
        rows[0].factory = [](AiToolsScreen& owner) -> std::unique_ptr<Screen> {
            return std::make_unique<TranscriberScreen>(owner);
        };
        make_section(std::move(rows), std::move(services));
        screen = section->sub_tool<TranscriberScreen>("transcriber");
        // Each later write to the progress variable is recorded, so a test can check the whole
        // order of texts and not just the last one. Writes made while the screen was being built
        // come too early to be in `labels`.
        screen->_ai_trans_progress->on_write(
            [this] { labels.push_back(screen->_ai_trans_progress->get()); });
        media = home / "media";
        std::filesystem::create_directories(media);
        out = home / "out";
        std::filesystem::create_directories(out);
    }

    // Chooses `name` in the media folder through the file dialog (made when missing).
    void choose(const std::string& name, bool make = true) {
        if (make) {
            testkit::write_file(media / name, "media");
        }
        // The answer has to be queued before the browse call, which asks for it at once.
        dialogs.answer_open_file((media / name).string());
        screen->_ai_trans_browse();
    }
    // Leaves the screen with everything a job needs. The name has two dots on purpose: the
    // transcript of talk.final.mp4 is expected as talk.final.srt, so only the last extension may
    // be replaced.
    void ready(const std::string& format = "srt") {
        choose("talk.final.mp4");
        screen->_ai_trans_fmt->set(format);
        screen->_ai_trans_out_dir->set(out.string());
    }
    // Asks the packer which widgets it manages in the bar's parent. That answer does not depend on
    // the window being visible, so it also holds for a hidden screen.
    bool bar_packed() {
        const auto slaves = interp.call_list(
            {"pack", "slaves", interp.call({"winfo", "parent", screen->_ai_trans_bar})});
        return std::find(slaves.begin(), slaves.end(), screen->_ai_trans_bar) != slaves.end();
    }
    std::string button_state() { return cget(screen->_ai_trans_btn->path(), "-state"); }
    // False means the job was still busy when the wait ran out, so callers assert on the result.
    bool idle() {
        return pump_until([&] { return !screen->_ai_trans_busy; });
    }

    std::vector<std::string> log;
    std::shared_ptr<FakeRecognizer> recognizer;
    TranscriberScreen* screen = nullptr;
    bool probe_answer = true;
    bool probe_throws = false;
    std::vector<std::string> labels;
    std::filesystem::path media;
    std::filesystem::path out;
};

TEST_F(TranscriberTest, TheBuiltScreenStartsEmptyWithTheDefaults) {
    EXPECT_EQ(interp.call({screen->file_entry(), "get"}), "Ningún archivo seleccionado");
    EXPECT_FALSE(screen->_ai_trans_file_path);
    EXPECT_EQ(screen->_ai_trans_model->get(), "base");
    EXPECT_EQ(screen->_ai_trans_lang->get(), "auto");
    EXPECT_EQ(screen->_ai_trans_fmt->get(), "srt");
    EXPECT_EQ(screen->_ai_trans_out_dir->get(), core::get_default_download_dir().string());
    // The default folder has to exist already, so that a job started without touching the field
    // has somewhere to write.
    EXPECT_TRUE(std::filesystem::is_directory(core::get_default_download_dir()));
    EXPECT_FALSE(bar_packed());
    EXPECT_EQ(button_state(), "normal");
    EXPECT_EQ(screen->busy(), std::nullopt);
}

// A cancelled dialog is enough here, because the fake records the call whatever the answer is.
// Glob patterns are case-sensitive on Unix, so each video extension is listed in lower and upper
// case, five extensions giving ten patterns.
TEST_F(TranscriberTest, TheFileDialogListsUpperCaseNamesAndEveryFile) {
    dialogs.answer_open_file(std::nullopt);
    screen->_ai_trans_browse();
    const auto& call = dialogs.calls().back();
    EXPECT_EQ(call.title, "Seleccionar video/audio");
    ASSERT_EQ(call.filetypes.size(), 4u);
    EXPECT_EQ(call.filetypes[0].label, "Media files");
    EXPECT_THAT(call.filetypes[1].patterns,
                ElementsAre("*.mp4", "*.avi", "*.mkv", "*.mov", "*.webm", "*.MP4", "*.AVI", "*.MKV",
                            "*.MOV", "*.WEBM"));
    EXPECT_EQ(call.filetypes[3], (tk::FileType{"All files", {"*"}}));
}

// The limit counts characters, not bytes: the 55-character name takes 70 bytes and is still shown
// whole. With one more character the name is cut to 52 and three dots are added, which makes 55
// again. Only the label is shortened; the stored path keeps the full name.
TEST_F(TranscriberTest, ALongNameIsCutAtFiftyTwoCharactersAndACancelKeepsTheFile) {
    // 55 and 56 characters, most of them two or three bytes long.
    const std::string name55 = std::string(40, 'a') + "ñññññ€€€€€.mp4" + "x";
    const std::string name56 = "ñ" + name55;
    choose(name55);
    EXPECT_EQ(screen->_ai_trans_file_var->get(), name55);
    choose(name56);
    EXPECT_EQ(screen->_ai_trans_file_var->get(),
              std::string(support::first_characters(name56, 52)) + "...");
    EXPECT_EQ(screen->_ai_trans_file_path, media / name56);
    dialogs.answer_open_file(std::nullopt);
    screen->_ai_trans_browse();
    EXPECT_EQ(screen->_ai_trans_file_path, media / name56);
}

// A refused start must explain itself in the label and leave the screen idle. The cases run on one
// screen and build on each other: the last one, for example, does not set back the output folder
// that the case before it emptied.
TEST_F(TranscriberTest, RefusedStartsChangeNothing) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string label;
    };
    const Case cases[] = {
        {"no_file", [] {}, "Ningún archivo seleccionado"},
        {"deleted_file",
         [&] {
             choose("gone.mp4");
             std::filesystem::remove(media / "gone.mp4");
         },
         "Ningún archivo seleccionado"},
        {"no_output_folder",
         [&] {
             choose("clip.mp4");
             screen->_ai_trans_out_dir->set("");
         },
         "Elige primero una carpeta de salida"},
        {"module_missing",
         [&] {
             choose("clip.mp4");
             probe_answer = false;
         },
         FASTER_WHISPER_MISSING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two cases in a row expect the same text, so without this reset the second could pass on
        // the label left by the first.
        screen->_ai_trans_progress->set("");
        c.arrange();
        screen->_ai_trans_start();
        EXPECT_EQ(screen->_ai_trans_progress->get(), c.label);
        EXPECT_FALSE(screen->_ai_trans_busy);
        EXPECT_EQ(button_state(), "normal");
        EXPECT_FALSE(bar_packed());
    }
    // A probe that throws is not the same as one that says no: the exception leaves the start
    // call, and it must do so before the label or the busy flag is touched.
    probe_answer = true;
    probe_throws = true;
    screen->_ai_trans_progress->set("");
    EXPECT_THROW(screen->_ai_trans_start(), std::runtime_error);
    EXPECT_EQ(screen->_ai_trans_progress->get(), "");
    EXPECT_FALSE(screen->_ai_trans_busy);
    // One check at the end covers all five starts, since they share the recognizer.
    EXPECT_TRUE(recognizer->requests().empty());
}

// Each Hold stops the recognizer until release(), so every stage stays on screen long enough to be
// seen. The first download report has a total of 0 and must read 0% without a division by zero; 50
// of 200 must read 25%.
TEST_F(TranscriberTest, AJobShowsItsStagesAndWritesTheTranscript) {
    recognizer->set_script({RecognitionProgress{Stage::downloading, 0, 0}, FakeRecognizer::Hold{},
                            RecognitionProgress{Stage::downloading, 50, 200},
                            FakeRecognizer::Hold{}, RecognitionProgress{Stage::recognizing},
                            FakeRecognizer::Hold{}, speech::Segment{0.0, 2.5, " Hello there."},
                            speech::Segment{2.5, 5.25, " Hello world"}});
    ready();
    screen->_ai_trans_model->set("large-v3");
    screen->_ai_trans_start();
    EXPECT_TRUE(screen->_ai_trans_busy);
    EXPECT_EQ(button_state(), "disabled");
    EXPECT_TRUE(bar_packed());
    EXPECT_EQ(screen->busy(), "transcription");
    // A second press while it runs does nothing.
    screen->_ai_trans_start();
    ASSERT_TRUE(recognizer->held(1));
    ASSERT_TRUE(pump_until([&] { return labels.back() == "Descargando modelo large-v3: 0%"; }));
    recognizer->release();
    ASSERT_TRUE(recognizer->held(2));
    ASSERT_TRUE(pump_until([&] { return labels.back() == "Descargando modelo large-v3: 25%"; }));
    recognizer->release();
    ASSERT_TRUE(recognizer->held(3));
    ASSERT_TRUE(pump_until([&] { return labels.back() == "Transcribiendo..."; }));
    recognizer->release();
    ASSERT_TRUE(idle());
    // The exact list also shows that the second press wrote no label of its own and that no stage
    // was announced twice.
    EXPECT_THAT(labels, ElementsAre("Cargando modelo de IA...", "Descargando modelo large-v3: 0%",
                                    "Descargando modelo large-v3: 25%", "Transcribiendo...",
                                    "Transcripción completada."));
    // Lines end in CRLF and a blank line separates the cues, with none after the last. The leading
    // space of each segment is stripped, and 5.25 seconds becomes 00:00:05,250.
    EXPECT_EQ(testkit::read_file(out / "talk.final.srt"),
              "1\r\n00:00:00,000 --> 00:00:02,500\r\nHello there.\r\n\r\n"
              "2\r\n00:00:02,500 --> 00:00:05,250\r\nHello world\r\n");
    ASSERT_EQ(recognizer->requests().size(), 1u);
    EXPECT_EQ(recognizer->requests()[0].model_size, "large-v3");
    // The choice "auto" reaches the recognizer as no language at all, not as the word.
    EXPECT_EQ(recognizer->requests()[0].language, std::nullopt);
    EXPECT_EQ(status,
              (std::pair<std::string, std::string>{"Transcripción completada.", "success"}));
    EXPECT_EQ(button_state(), "normal");
    EXPECT_FALSE(bar_packed());
    // The opener's call may be recorded a little after the job turns idle, so this waits for it.
    EXPECT_TRUE(testkit::wait_until([&] { return !opened_calls().empty(); }));
}

// A job works with the choices it had at the start. The Hold comes before the first segment, so
// all the changes below fall inside the running job.
TEST_F(TranscriberTest, ChoicesChangedWhileAJobRunsWaitForTheNextAndAHiddenScreenIsUpdated) {
    recognizer->set_script({FakeRecognizer::Hold{}, speech::Segment{0, 1, "uno"}});
    ready("txt");
    screen->_ai_trans_lang->set("es");
    screen->_ai_trans_start();
    ASSERT_TRUE(recognizer->held(1));
    const auto other = out / "other";
    // The second folder really exists, so a transcript sent there by mistake would be written and
    // found by the is_empty check.
    std::filesystem::create_directories(other);
    screen->_ai_trans_out_dir->set(other.string());
    screen->_ai_trans_fmt->set("json");
    screen->_ai_trans_lang->set("fr");
    choose("another.wav");
    // Showing another sub-tool hides this screen, yet the end of the job must still reach its
    // label.
    section->_ai_show_subtool("tts");
    recognizer->release();
    ASSERT_TRUE(idle());
    EXPECT_EQ(recognizer->requests()[0].language, "es");
    EXPECT_EQ(recognizer->requests()[0].media, media / "talk.final.mp4");
    EXPECT_EQ(testkit::read_file(out / "talk.final.txt"), "uno");
    EXPECT_TRUE(std::filesystem::is_empty(other));
    EXPECT_EQ(screen->_ai_trans_progress->get(), "Transcripción completada.");
}

// The message is cut after 80 characters: 79 times x plus é, which is 81 bytes. A cut by bytes
// would split the é. The status line gets only the general text, without the message.
TEST_F(TranscriberTest, AFailureShowsEightyCharactersAndLeavesTheOldTranscript) {
    testkit::write_file(out / "talk.final.vtt", "old transcript");
    const std::string message = std::string(79, 'x') + "éz and more";
    // The failure comes after a segment was delivered, so there is a partial result that must not
    // replace the old file.
    recognizer->set_script({speech::Segment{0, 1, "lost"}, FakeRecognizer::Fail{message}});
    ready("vtt");
    screen->_ai_trans_start();
    ASSERT_TRUE(idle());
    EXPECT_EQ(screen->_ai_trans_progress->get(),
              "Error en la transcripción: " + std::string(79, 'x') + "é");
    EXPECT_EQ(status, (std::pair<std::string, std::string>{"Error en la transcripción", "error"}));
    EXPECT_EQ(testkit::read_file(out / "talk.final.vtt"), "old transcript");
    EXPECT_EQ(button_state(), "normal");
    EXPECT_FALSE(bar_packed());
    EXPECT_EQ(labels.front(), "Cargando modelo de IA...");
}

// Only an empty folder field is refused at the start. A folder that does not exist shows up when
// the transcript is written, so the recognizer has already had its one request by then.
TEST_F(TranscriberTest, AMissingOutputFolderFailsAfterTheRecognition) {
    recognizer->set_script({speech::Segment{0, 1, "texto"}});
    ready();
    screen->_ai_trans_out_dir->set((out / "gone").string());
    screen->_ai_trans_start();
    ASSERT_TRUE(idle());
    EXPECT_THAT(screen->_ai_trans_progress->get(),
                ::testing::StartsWith("Error en la transcripción: "));
    EXPECT_EQ(recognizer->requests().size(), 1u);
}

// The test never calls release(), so stop() itself has to end the held recognizer. Otherwise the
// wait below would run out.
TEST_F(TranscriberTest, AStoppedJobIsBusyUntilItHasUnwound) {
    recognizer->set_script({FakeRecognizer::Hold{}, speech::Segment{0, 1, "never"}});
    ready();
    screen->_ai_trans_start();
    ASSERT_TRUE(recognizer->held(1));
    section->stop();
    // The update's hand-over waits while the section is busy.
    ASSERT_TRUE(pump_until([&] { return !section->busy(); }));
    EXPECT_EQ(button_state(), "normal");
    EXPECT_FALSE(bar_packed());
    EXPECT_FALSE(std::filesystem::exists(out / "talk.final.srt"));
}

// Here the section is destroyed without waiting for the job to end.
TEST_F(TranscriberTest, ClosingTheSectionCancelsTheJob) {
    recognizer->set_script({FakeRecognizer::Hold{}, speech::Segment{0, 1, "never"}});
    ready();
    screen->_ai_trans_start();
    ASSERT_TRUE(recognizer->held(1));
    EXPECT_EQ(section->busy(), "transcription");
    section->stop();
    section.reset();
    // Runs whatever the worker may still have posted. The screen is gone by now, so such a post
    // must not touch it.
    drain_posts();
    EXPECT_FALSE(std::filesystem::exists(out / "talk.final.srt"));
}

}  // namespace
}  // namespace tarvelo::gui::testing
