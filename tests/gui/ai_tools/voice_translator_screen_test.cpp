/*
 * Drives the voice translator screen from the microphone scan to the written text and the spoken
 * translation, with fakes for the devices, the recorder, the recogniser and the voice service. A
 * test opens the screen, answers its scan, presses the record button and then plays the recorder's
 * part through FakeRecording: run, tick, finish or fail. A finished recording becomes a job that
 * passes through the recogniser and, in translate mode with the box ticked, the voice service.
 * Scans and jobs end outside the test's own flow, so checks pump events or poll until the expected
 * state appears. The label's history, the output folder and the temporary folder show what each
 * run did and left behind.
 */
#include "gui/ai_tools/voice_translator_screen.h"

#include <gmock/gmock.h>

#include <atomic>
#include <future>
#include <stdexcept>

#include "gui/ai_tools/ai_tools_fixture.h"
#include "gui/ai_tools/fake_speech.h"
#include "testkit/files.h"
#include "testkit/scoped_env.h"
#include "tk/clipboard.h"

namespace tarvelo::gui::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The first field is the name listed on screen; the other two go into the recording command, so
// "Mic B" must lead to "pulse" and "b.source".
const core::CaptureDevice MIC_A{"Mic A", "pulse", "a.source"};
const core::CaptureDevice MIC_B{"Mic B", "pulse", "b.source"};

class VoiceTranslatorTest : public AiToolsTest {
  protected:
    // Points temporary files at a folder of this test, so temp_empty() sees nothing from other
    // programs. `home` comes from the base class and is ready by the time this initialiser uses
    // it.
    VoiceTranslatorTest() : tmp_env("TMPDIR", (home / "tmp").string()) {
        std::filesystem::create_directories(home / "tmp");
        out = home / "out";
        std::filesystem::create_directories(out);
    }

    // Must come first in a test: `screen` is null until then. Building the screen starts scan 0,
    // which waits until the test answers or fails it.
    void open_screen() {
        recognizer = std::make_shared<FakeRecognizer>();
        synth = std::make_shared<FakeSynth>();
        AiServices services;
        services.recognizer = recognizer;
        services.speech = synth;
        // Reads the flag at each call, so a test can make the module vanish after the screen is
        // open.
        services.probes["faster_whisper"] = [this] { return probe_answer; };
        services.scan_devices = [this]() -> core::DeviceScanResult {
            std::shared_future<core::DeviceScanResult> answer;
            {
                // The lock covers taking a slot and not the wait for its answer; held during the
                // wait, it would block wait_asked() and any later scan. Each scan takes its own
                // promise, as get_future() may be called once per promise.
                const std::lock_guard lock(scan_mutex);
                answer = scan_answers.at(scans_asked++).get_future().share();
            }
            // Rethrows what fail_scan() stored, so a failed scan leaves scans_answered as it was.
            const auto result = answer.get();
            ++scans_answered;
            return result;
        };
        services.start_recording = [this](std::vector<std::string> cmd,
                                          std::filesystem::path output,
                                          MicRecordingCallbacks callbacks) {
            // Owned by this list as well as by the caller, so a test can still inspect a recording
            // after the screen has let go of it.
            recordings.push_back(std::make_shared<FakeRecording>(std::move(cmd), std::move(output),
                                                                 std::move(callbacks)));
            // Copied in before the screen receives the recording, so that its start can already
            // fail.
            recordings.back()->start_error = start_error;
            return recordings.back();
        };
        auto rows = probe_rows(log);
        rows[2].factory = [](AiToolsScreen& owner) -> std::unique_ptr<Screen> {
            return std::make_unique<VoiceTranslatorScreen>(owner);
        };
        make_section(std::move(rows), std::move(services));
        section->_ai_show_subtool("translator");
        screen = section->sub_tool<VoiceTranslatorScreen>("translator");
        // Keeps each text written from here on, so a test can check texts that were soon replaced.
        // What the build itself wrote is not in the list.
        screen->_ai_vt_progress->on_write(
            [this] { labels.push_back(screen->_ai_vt_progress->get()); });
        screen->_ai_vt_out_dir->set(out.string());
    }

    // Answers the `index`th scan (0: the one the screen starts when built).
    void answer_scan(std::size_t index, std::vector<core::CaptureDevice> audio) {
        core::DeviceScanResult result;
        result.audio_devices = std::move(audio);
        scan_answers.at(index).set_value(result);
    }
    void fail_scan(std::size_t index) {
        scan_answers.at(index).set_exception(
            std::make_exception_ptr(std::runtime_error("scan broke")));
    }
    // Scans take their answers in the order they ask: the test lets one ask before the next starts.
    void wait_asked(std::size_t count) {
        ASSERT_TRUE(testkit::wait_until([&] {
            // scans_asked is a plain counter that the scans change under this mutex, so reading it
            // needs the lock too.
            const std::lock_guard lock(scan_mutex);
            return scans_asked == count;
        }));
    }
    std::vector<std::string> mic_values() {
        return interp.call_list({screen->_ai_vt_mic_combo, "cget", "-values"});
    }
    bool scanned(const std::vector<std::string>& values) {
        return pump_until([&] { return mic_values() == values; });
    }
    // The screen with two microphones found.
    void open_with_mics() {
        open_screen();
        answer_scan(0, {MIC_A, MIC_B});
        ASSERT_TRUE(scanned({"Mic A", "Mic B"}));
    }
    void choose_mode(int index) {
        interp.call({screen->_ai_vt_mode_combo, "current", index});
        // `current` changes the choice without raising the event that the screen listens for, so
        // it is raised here.
        interp.call({"event", "generate", screen->_ai_vt_mode_combo, "<<ComboboxSelected>>"});
    }
    // Needs an idle screen with a microphone, the module and a folder. Otherwise the press starts
    // nothing and back() is an older recording, or undefined when there is none. The reference
    // outlives growth of the list, which holds pointers.
    FakeRecording& record() {
        screen->_ai_vt_toggle();
        return *recordings.back();
    }
    std::string state(const std::string& path) { return cget(path, "-state"); }
    std::string button_text() { return cget(screen->_ai_vt_btn->path(), "-text"); }
    std::string button_state() { return state(screen->_ai_vt_btn->path()); }
    bool idle() {
        // Waits for both the flag and the task to clear, as either one alone may still belong to
        // the last run.
        return pump_until([&] { return !screen->_ai_vt_busy && !screen->_ai_vt_task; });
    }
    // Leaves out the newline that a Tk text widget always keeps at its end.
    std::string text_box() { return interp.call({screen->_ai_vt_text, "get", "1.0", "end-1c"}); }
    bool temp_empty() {
        // Polls, as the removal need not be done when the label changes. A test that must find the
        // folder empty at once reads it directly instead.
        return testkit::wait_until([&] { return testkit::paths_under(home / "tmp").empty(); });
    }
    std::string t(const std::string& key) { return translator.t(key); }
    // A recording made, its job held in the recogniser.
    void hold_a_job() {
        // The job stops at Hold, so "late" is reached after a release and must not turn up in a
        // cancelled job's output.
        recognizer->set_script({FakeRecognizer::Hold{}, speech::Segment{0, 1, "late"}});
        FakeRecording& recording = record();
        recording.run();
        recording.finish();
        ASSERT_TRUE(pump_until([&] { return screen->_ai_vt_busy; }));
        // The busy flag says that the job has begun; this says that it has got as far as Hold. A
        // failed assertion leaves just this helper, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(recognizer->held(1));
    }

    // Declared first and so destroyed last of these members: TMPDIR keeps its test value while the
    // others go.
    testkit::ScopedEnv tmp_env;
    std::filesystem::path out;
    std::vector<std::string> log;
    std::shared_ptr<FakeRecognizer> recognizer;
    std::shared_ptr<FakeSynth> synth;
    std::mutex scan_mutex;
    // One promise for each scan a test may start, the build's included; a fifth scan would make
    // at() throw.
    std::array<std::promise<core::DeviceScanResult>, 4> scan_answers;
    std::size_t scans_asked = 0;
    // Atomic because the test reads it without the mutex while scans may be adding to it.
    std::atomic<std::size_t> scans_answered = 0;
    std::vector<std::shared_ptr<FakeRecording>> recordings;
    VoiceTranslatorScreen* screen = nullptr;
    bool probe_answer = true;
    std::optional<std::system_error> start_error;
    std::vector<std::string> labels;
};

// Fractions are cut, not rounded, so 59.99 stays 0:59. There is no hour field: 3725.4 seconds are
// 62 whole minutes (3720) and 5 seconds, shown as 62:05.
TEST(RecordingClock, ShowsWholeMinutesAndTwoDigitSeconds) {
    const std::pair<double, std::string> cases[] = {
        {0, "0:00"},    {7.9, "0:07"},   {59.99, "0:59"},   {60, "1:00"},     {75, "1:15"},
        {754, "12:34"}, {3600, "60:00"}, {3725.4, "62:05"}, {6000, "100:00"},
    };
    for (const auto& [seconds, clock] : cases) {
        EXPECT_EQ(recording_clock(seconds), clock) << seconds;
    }
}

TEST_F(VoiceTranslatorTest, OnlyTranslateModeEnablesTheVoiceAndTheMp3Box) {
    open_with_mics();
    EXPECT_EQ(screen->_ai_vt_mode->get(), "Dictado (voz → texto)");
    EXPECT_EQ(state(screen->_ai_vt_voice_combo), "disabled");
    EXPECT_EQ(state(screen->_ai_vt_gen_audio_chk), "disabled");
    EXPECT_TRUE(screen->_ai_vt_gen_audio->get_bool());
    choose_mode(1);
    EXPECT_EQ(state(screen->_ai_vt_voice_combo), "readonly");
    EXPECT_EQ(state(screen->_ai_vt_gen_audio_chk), "normal");
    choose_mode(0);
    EXPECT_EQ(state(screen->_ai_vt_gen_audio_chk), "disabled");
    // Disabling the box must not clear its tick: a trip through dictation mode brings the user
    // back to the same setting.
    EXPECT_TRUE(screen->_ai_vt_gen_audio->get_bool());
    EXPECT_EQ(screen->_ai_vt_voice->get(), "Jenny (Female)");
}

TEST_F(VoiceTranslatorTest, ScansFillTheListAndKeepTheChosenMicrophone) {
    open_screen();
    answer_scan(0, {MIC_A, MIC_B});
    ASSERT_TRUE(scanned({"Mic A", "Mic B"}));
    EXPECT_EQ(screen->_ai_vt_mic->get(), "Mic A");
    EXPECT_EQ(screen->_ai_vt_progress->get(), "");

    // None found: the list empties, the choice stays, the label says so.
    wait_asked(1);
    screen->_ai_vt_refresh_mics();
    answer_scan(1, {});
    ASSERT_TRUE(scanned({}));
    // A scan that finds nothing may be a passing fault, and the user's choice outlives it.
    EXPECT_EQ(screen->_ai_vt_mic->get(), "Mic A");
    EXPECT_EQ(screen->_ai_vt_progress->get(), "No se detectaron micrófonos");

    // A failing scan is a scan that found nothing.
    screen->_ai_vt_progress->set("");
    wait_asked(2);
    screen->_ai_vt_refresh_mics();
    fail_scan(2);
    // The list is already empty and cannot show that this scan has ended, so the label must. It
    // was cleared above, or the same text left by the previous scan would satisfy the wait at
    // once.
    ASSERT_TRUE(pump_until([&] { return !screen->_ai_vt_progress->get().empty(); }));
    EXPECT_EQ(screen->_ai_vt_progress->get(), "No se detectaron micrófonos");

    // Found again: the no-microphones text goes, the chosen one stays though unlisted.
    wait_asked(3);
    screen->_ai_vt_refresh_mics();
    answer_scan(3, {MIC_B});
    ASSERT_TRUE(scanned({"Mic B"}));
    EXPECT_EQ(screen->_ai_vt_mic->get(), "Mic A");
    EXPECT_EQ(screen->_ai_vt_progress->get(), "");
}

// Scan 0 is still open when the refresh starts scan 1. The newer one is answered first, so the
// older answer arrives last and must not overwrite the list.
TEST_F(VoiceTranslatorTest, TheScanStartedLastDecidesTheList) {
    open_screen();
    wait_asked(1);
    screen->_ai_vt_refresh_mics();
    wait_asked(2);
    answer_scan(1, {MIC_B});
    ASSERT_TRUE(scanned({"Mic B"}));
    answer_scan(0, {MIC_A});
    // The older scan's answer arrives and is dropped.
    ASSERT_TRUE(testkit::wait_until([&] { return scans_answered == 2; }));
    // scans_answered rises inside the scan function, before the screen gets the result, so posts
    // are drained before checking that nothing changed.
    drain_posts();
    drain_posts();
    EXPECT_EQ(mic_values(), std::vector<std::string>{"Mic B"});
    EXPECT_EQ(screen->_ai_vt_mic->get(), "Mic B");
}

// Three presses, each with one thing missing: the microphone, then the module, then the folder.
// What stopped one press is put right before the next, so each message has a single cause.
TEST_F(VoiceTranslatorTest, RecordingWithoutAMicrophoneModuleOrFolderStartsNothing) {
    open_screen();
    answer_scan(0, {});
    ASSERT_TRUE(scanned({}));
    screen->_ai_vt_toggle();
    EXPECT_EQ(screen->_ai_vt_progress->get(), "Selecciona un micrófono primero");
    // The answer is stored before the refresh asks for it, so the scan started below returns
    // without waiting.
    answer_scan(1, {MIC_A});
    wait_asked(1);
    screen->_ai_vt_refresh_mics();
    ASSERT_TRUE(scanned({"Mic A"}));
    probe_answer = false;
    screen->_ai_vt_toggle();
    EXPECT_EQ(screen->_ai_vt_progress->get(),
              "Error: faster-whisper module not found. Please reinstall the application.");
    probe_answer = true;
    screen->_ai_vt_out_dir->set("");
    screen->_ai_vt_toggle();
    EXPECT_EQ(screen->_ai_vt_progress->get(), "Elige primero una carpeta de salida");
    // Covers all three presses: none of them got as far as creating a recording.
    EXPECT_TRUE(recordings.empty());
    EXPECT_EQ(button_text(), t("ai_vt_record"));
}

TEST_F(VoiceTranslatorTest, ADictationBecomesATextFileAndTheRecordingGoes) {
    open_with_mics();
    // The blanks around the name must not keep the device from being found; the command below
    // still names Mic B's source.
    screen->_ai_vt_mic->set("  Mic B ");
    // Segments are trimmed and joined with one blank: " Hola " and "mundo\n bien " give "Hola
    // mundo\n bien", with the inner line break and the blank after it kept.
    recognizer->set_script(
        {speech::Segment{0, 1, " Hola "}, speech::Segment{1, 2, "mundo\n bien "}});
    // Ticked on purpose: in dictation mode the tick must have no effect, and the voice service
    // gets no call.
    screen->_ai_vt_gen_audio->set(true);
    FakeRecording& recording = record();
    EXPECT_TRUE(recording.started);
    EXPECT_THAT(recording.cmd, ::testing::IsSupersetOf({"pulse", "b.source"}));
    // With the file: prefix ffmpeg takes the rest as a plain path, even if it holds a colon.
    EXPECT_EQ(recording.cmd.back(), "file:" + recording.output.string());
    // The recording lies in a folder that its owner alone may enter, as it holds someone's speech.
    EXPECT_EQ(std::filesystem::status(recording.output.parent_path()).permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_THAT(recording.output.filename().string(), ::testing::StartsWith("qlx_vt_"));
    EXPECT_EQ(button_text(), "⏹ Detener");
    EXPECT_EQ(screen->busy(), "recording");
    EXPECT_EQ(screen->_ai_vt_progress->get(), "Grabando... 0:00 — pulsa Detener al terminar");
    recording.run();
    // 75.3 seconds are one minute and 15 whole seconds, hence 1:15 in the label.
    recording.tick(75.3);
    ASSERT_TRUE(pump_until(
        [&] { return labels.back() == "Grabando... 1:15 — pulsa Detener al terminar"; }));
    screen->_ai_vt_toggle();
    EXPECT_TRUE(recording.stopped);
    EXPECT_EQ(button_state(), "disabled");
    EXPECT_EQ(screen->_ai_vt_progress->get(), "Procesando audio...");
    // A tick still under way after Stop leaves the processing text.
    recording.tick(76.1);
    drain_posts();
    EXPECT_EQ(screen->_ai_vt_progress->get(), "Procesando audio...");
    recording.finish();
    ASSERT_TRUE(idle());
    EXPECT_EQ(labels.back(), "Listo ✓ Guardado en la carpeta de salida");
    // The last three texts in exact order; a late tick that got through would stand among them.
    EXPECT_THAT(std::vector(labels.end() - 3, labels.end()),
                ElementsAre("Procesando audio...", "Transcribiendo con IA...",
                            "Listo ✓ Guardado en la carpeta de salida"));
    const auto written = testkit::paths_under(out);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_THAT(written[0].filename().string(),
                ::testing::MatchesRegex("dictado_[0-9]{8}_[0-9]{6}\\.txt"));
    // The file gets CRLF line ends while the text box below keeps plain newlines.
    EXPECT_EQ(testkit::read_file(written[0]), "Hola mundo\r\n bien");
    EXPECT_EQ(text_box(), "Hola mundo\n bien");
    EXPECT_FALSE(recognizer->requests()[0].translate);
    EXPECT_TRUE(synth->calls().empty());
    EXPECT_TRUE(temp_empty());
    EXPECT_EQ(button_text(), "🎙 Grabar");
    EXPECT_EQ(button_state(), "normal");
    EXPECT_EQ(status.second, "success");
}

// The second press comes before run(), when there is no process to stop yet. The screen remembers
// the request and disables the button, then stops the recording once it reports that it runs.
TEST_F(VoiceTranslatorTest, AStopPressedBeforeFfmpegRunsTakesOnceItRuns) {
    open_with_mics();
    FakeRecording& recording = record();
    screen->_ai_vt_toggle();
    EXPECT_FALSE(recording.stopped);
    EXPECT_EQ(button_state(), "disabled");
    recording.run();
    ASSERT_TRUE(pump_until([&] { return recording.stopped; }));
    EXPECT_EQ(screen->_ai_vt_progress->get(), "Procesando audio...");
}

TEST_F(VoiceTranslatorTest, ATranslationIsSpokenOnlyWithTheBoxTicked) {
    open_with_mics();
    recognizer->set_script({speech::Segment{0, 1, "Hello"}, speech::Segment{1, 2, "again."}});
    choose_mode(1);
    // Chosen without the selection event, and the job must still speak with this voice. The
    // positions are those of this screen's own list.
    interp.call({screen->_ai_vt_voice_combo, "current", 4});
    FakeRecording& first = record();
    first.run();
    // Ends without a press on Stop: a recording that finishes by itself goes through the same job.
    first.finish();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(recognizer->requests()[0].translate);
    ASSERT_EQ(synth->calls().size(), 1u);
    EXPECT_EQ(synth->calls()[0].voice_id, "en-US-GuyNeural");
    EXPECT_THAT(synth->calls()[0].chunks, ElementsAre("Hello again."));
    EXPECT_THAT(synth->calls()[0].target.filename().string(),
                ::testing::MatchesRegex("traduccion_[0-9]{8}_[0-9]{6}\\.mp3"));
    // Checks that both texts appeared, in whatever order; other labels may stand between them.
    EXPECT_THAT(labels, ::testing::IsSupersetOf(
                            {"Traduciendo a inglés con IA...", "Generando audio en inglés..."}));

    screen->_ai_vt_gen_audio->set(false);
    FakeRecording& second = record();
    second.run();
    second.finish();
    // Waits for the second request first; otherwise the unchanged count of spoken calls could be
    // read before the second job had reached the recogniser.
    ASSERT_TRUE(pump_until([&] { return recognizer->requests().size() == 2; }));
    ASSERT_TRUE(idle());
    EXPECT_EQ(synth->calls().size(), 1u);
}

TEST_F(VoiceTranslatorTest, NoSpeechOrAFailedRecognitionWritesNothingAndRemovesTheRecording) {
    open_with_mics();
    // Stands for the result of an earlier run, which a failed one must leave in the box.
    interp.call({screen->_ai_vt_text, "insert", "1.0", "earlier result"});
    // A segment of blanks counts as no speech. In the second case a segment arrives before the
    // failure, and that partial text is dropped rather than saved or shown.
    const std::pair<std::vector<FakeRecognizer::Step>, std::string> cases[] = {
        {{speech::Segment{0, 1, "  "}}, "Error: No se detectó voz en la grabación"},
        {{speech::Segment{0, 1, "lost"}, FakeRecognizer::Fail{"The speech model is damaged."}},
         "Error: The speech model is damaged."},
    };
    for (const auto& [script, label] : cases) {
        SCOPED_TRACE(label);
        recognizer->set_script(script);
        FakeRecording& recording = record();
        recording.run();
        recording.finish();
        ASSERT_TRUE(idle());
        EXPECT_EQ(screen->_ai_vt_progress->get(), label);
        EXPECT_EQ(status, (std::pair<std::string, std::string>{"Error", "error"}));
        EXPECT_EQ(button_text(), "🎙 Grabar");
        EXPECT_EQ(button_state(), "normal");
        EXPECT_TRUE(testkit::paths_under(out).empty());
        EXPECT_TRUE(temp_empty());
        EXPECT_EQ(text_box(), "earlier result");
    }
}

// The recognised text is shown even though its audio fails. No audio file may remain in the output
// folder, neither after a refusal nor after a timeout.
TEST_F(VoiceTranslatorTest, ASpokenOutputFailureKeepsTheTextAndSaysWhy) {
    open_with_mics();
    recognizer->set_script({speech::Segment{0, 1, "Good morning"}});
    choose_mode(1);
    const std::pair<FakeSynth::Outcome, std::string> cases[] = {
        {FakeSynth::Outcome::fail, "Error: The voice service refused the text."},
        {FakeSynth::Outcome::time_out, "Error: El audio en inglés no estuvo listo en 0 s"},
    };
    for (const auto& [outcome, label] : cases) {
        SCOPED_TRACE(label);
        synth->outcome = outcome;
        FakeRecording& recording = record();
        recording.run();
        recording.finish();
        ASSERT_TRUE(pump_until([&] { return screen->_ai_vt_progress->get() == label; }));
        EXPECT_TRUE(idle());
        EXPECT_EQ(text_box(), "Good morning");
        EXPECT_EQ(status.second, "error");
        EXPECT_TRUE(temp_empty());
        for (const auto& file : testkit::paths_under(out)) {
            EXPECT_EQ(file.extension(), ".txt");
            // Clears the folder so that the next case judges just its own files.
            std::filesystem::remove(file);
        }
    }
}

TEST_F(VoiceTranslatorTest, AFailedRecordingShowsEightyCharactersAndLeavesNoFile) {
    open_with_mics();
    FakeRecording& recording = record();
    recording.run();
    // Puts a file where the recorder would have written, so the check at the end has something
    // whose removal it can prove.
    testkit::write_file(recording.output, "partial");
    recording.fail(std::string(200, 'm'));
    ASSERT_TRUE(idle());
    // The limit applies to the reason alone: 80 of the 200 characters remain, after the "Error: "
    // prefix.
    EXPECT_EQ(screen->_ai_vt_progress->get(), "Error: " + std::string(80, 'm'));
    EXPECT_EQ(button_text(), "🎙 Grabar");
    EXPECT_EQ(button_state(), "normal");
    EXPECT_TRUE(temp_empty());
}

TEST_F(VoiceTranslatorTest, ARecordingThatCannotStartLeavesTheScreenIdleAndSaysWhy) {
    open_with_mics();
    const std::error_code busy = std::make_error_code(std::errc::resource_unavailable_try_again);
    const struct {
        const char* name;
        // break_it sets up the fault before the press and mend_it undoes it, so that the same
        // screen can record again within the case.
        std::function<void()> break_it, mend_it;
        std::string reason;
    } cases[] = {
        {"no temporary folder", [&] { std::filesystem::remove(home / "tmp"); },
         [&] { std::filesystem::create_directories(home / "tmp"); },
         std::make_error_code(std::errc::no_such_file_or_directory).message()},
        {"no thread for the recording", [&] { start_error.emplace(busy, "thread"); },
         [&] { start_error.reset(); }, std::system_error(busy, "thread").what()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.break_it();
        // The failure must end in the label and the status; an exception leaving the button's
        // handler would skip putting the screen back to idle.
        EXPECT_NO_THROW(screen->_ai_vt_toggle());
        EXPECT_EQ(screen->_ai_vt_progress->get(),
                  "Error: No se pudo iniciar la grabación: " + c.reason);
        EXPECT_EQ(status, (std::pair<std::string, std::string>{"Error", "error"}));
        EXPECT_EQ(button_text(), "🎙 Grabar");
        EXPECT_EQ(button_state(), "normal");
        EXPECT_EQ(screen->busy(), std::nullopt);
        // Mended before the search, because in the first case the folder itself is missing until
        // then.
        c.mend_it();
        EXPECT_TRUE(temp_empty());

        // Idle indeed: the next press records.
        FakeRecording& recording = record();
        EXPECT_TRUE(recording.started);
        EXPECT_EQ(button_text(), "⏹ Detener");
        recording.run();
        // Ends the recording so that the next case starts from an idle screen.
        recording.fail("stopped by the test");
        ASSERT_TRUE(idle());
    }
}

TEST_F(VoiceTranslatorTest, CopyTakesTheTrimmedTextAndIgnoresABlankBox) {
    open_with_mics();
    tk::clipboard_set(interp, "before");
    interp.call({screen->_ai_vt_text, "insert", "1.0", " \n\t "});
    screen->_ai_vt_copy();
    EXPECT_EQ(tk::clipboard_get(interp), "before");
    EXPECT_EQ(screen->_ai_vt_progress->get(), "");
    // Goes in front of the blanks already there, so the box holds "  some text\n" and then " \n\t
    // "; trimming both ends leaves "some text".
    interp.call({screen->_ai_vt_text, "insert", "1.0", "  some text\n"});
    screen->_ai_vt_copy();
    EXPECT_EQ(tk::clipboard_get(interp), "some text");
    EXPECT_EQ(screen->_ai_vt_progress->get(), "Texto copiado ✓");
}

TEST_F(VoiceTranslatorTest, ClosingStopsTheRecordingAndRemovesIt) {
    open_with_mics();
    FakeRecording& recording = record();
    recording.run();
    testkit::write_file(recording.output, "partial");
    EXPECT_EQ(section->busy(), "recording");
    section->stop();
    // stop() returns after waiting for the recorder, so nothing can write to the file once it is
    // removed.
    EXPECT_TRUE(recording.waited);
    EXPECT_TRUE(recording.stopped);
    EXPECT_TRUE(temp_empty());
    EXPECT_EQ(section->busy(), std::nullopt);
}

TEST_F(VoiceTranslatorTest, ClosingCancelsARunningJob) {
    open_with_mics();
    ASSERT_NO_FATAL_FAILURE(hold_a_job());
    EXPECT_EQ(section->busy(), "voice translation");
    // Nothing releases the held recogniser here; the cancellation alone must get the job out of
    // Hold.
    section->stop();
    EXPECT_TRUE(temp_empty());
    // The update's hand-over waits while the section is busy.
    ASSERT_TRUE(pump_until([&] { return !section->busy(); }));
    EXPECT_TRUE(testkit::paths_under(out).empty());
}

TEST_F(VoiceTranslatorTest, ClosingRemovesTheRecordingBeforeTheCancelledJobHasUnwound) {
    open_with_mics();
    // The job now stays in Hold after the cancellation, so an empty folder proves that stop()
    // removed the recording itself and did not leave it to the job.
    recognizer->ignores_cancel = true;
    ASSERT_NO_FATAL_FAILURE(hold_a_job());
    section->stop();
    // Not waited for: the program may end right after.
    EXPECT_TRUE(testkit::paths_under(home / "tmp").empty());
    // Lets the job run out before the test ends, since it still uses fakes that belong to this
    // fixture.
    recognizer->release();
    ASSERT_TRUE(recognizer->finished(1));
}

}  // namespace
}  // namespace tarvelo::gui::testing
