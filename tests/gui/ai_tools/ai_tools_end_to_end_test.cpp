// The two speech sub-tools with the real engine: a toy model fetched from a local
// hub, the real ffmpeg, the real recording task and the local voice service.
#include <gmock/gmock.h>
#include <unistd.h>

#include <algorithm>

#include "core/recorder/recording_task.h"
#include "core/speech_tools/recognizer.h"
#include "core/speech_tools/speech_synth.h"
#include "core/voice/voice_fixture.h"
#include "gui/ai_tools/ai_tools_fixture.h"
#include "gui/ai_tools/transcriber_screen.h"
#include "gui/ai_tools/voice_translator_screen.h"
#include "speech/toy_model.h"
#include "support/child.h"
#include "testkit/files.h"
#include "testkit/http_server.h"
#include "testkit/processes.h"
#include "testkit/scoped_env.h"
#include "testkit/test_ca.h"
#include "testkit/wait.h"

namespace tarvelo::gui::testing {
namespace {

// A quiet 440 Hz tone at 16 kHz: the sound the biased toy model was made on.
constexpr const char* TONE = "aevalsrc=0.3*sin(2*PI*440*t):s=16000";

// Runs the real screens on services that stay on this machine. The model hub and its authority are
// made once for the suite, while each test gets its own services, output folder and TMPDIR
// setting.
class EndToEndTest : public AiToolsTest {
  protected:
    static void SetUpTestSuite() {
        served = std::make_unique<testkit::TempDir>("hub");
        // The folders below the served root spell the repository path under which the store asks
        // the hub for the model "tiny".
        speech::testing::make_toy_model(
            served->path() / "Systran" / "faster-whisper-tiny",
            {"--dtype", "f16", "--layers", "1", "1", "--script", "speech", "--seed", "5"});
        // The authority comes before the server, which needs its certificate to speak TLS.
        ca = std::make_unique<testkit::TestCa>();
        hub = std::make_unique<testkit::HttpServer>(served->path(), ca->server_tls());
    }
    static void TearDownTestSuite() {
        // The reverse of the set-up order: the server goes first, because it serves from the
        // folder and uses the authority's certificate.
        hub.reset();
        ca.reset();
        served.reset();
    }

    // TMPDIR points into the test's home folder, so that temporary recordings land where
    // recordings_left() looks. The folder must exist before anything tries to create a file in it.
    EndToEndTest() : tmp_env("TMPDIR", (home / "tmp").string()) {
        std::filesystem::create_directories(home / "tmp");
        out = home / "out";
        std::filesystem::create_directories(out);
    }

    AiServices services() {
        AiServices services;
        speech::LoadOptions load;
        load.threads = 1;
        // The store fetches from the local hub and trusts its test authority, and keeps the models
        // under the home folder of the test.
        load.store = {.root = home / "models",
                      .hub_url = hub->url("/hub/-"),
                      .trust = {ca->ca_cert()},
                      .known_sums = "",
                      .idle_timeout = std::chrono::seconds(10)};
        services.recognizer = std::make_shared<core::WhisperRecognizer>(load);
        return services;
    }

    void open(AiServices services, const std::string& key) {
        // Only the rows at positions 0 and 2 get real screens; the others stay as probe_rows()
        // made them. The positions must match the keys "transcriber" and "translator" that the
        // tests open and look up.
        auto rows = probe_rows(log);
        rows[0].factory = [](AiToolsScreen& owner) -> std::unique_ptr<Screen> {
            return std::make_unique<TranscriberScreen>(owner);
        };
        rows[2].factory = [](AiToolsScreen& owner) -> std::unique_ptr<Screen> {
            return std::make_unique<VoiceTranslatorScreen>(owner);
        };
        make_section(std::move(rows), std::move(services));
        section->_ai_show_subtool(key);
    }

    // The private recording folders still in the temporary folder.
    std::vector<std::filesystem::path> recordings_left() const {
        std::vector<std::filesystem::path> left;
        for (const auto& item : std::filesystem::directory_iterator(home / "tmp")) {
            if (item.path().filename().string().starts_with("tarvelo-vt")) {
                left.push_back(item.path());
            }
        }
        return left;
    }
    static int ffmpeg_children() {
        int count = 0;
        // Looks only at children of the test process itself, so an ffmpeg started by another
        // program does not count.
        for (const pid_t pid : testkit::children_of(getpid())) {
            const auto comm = "/proc/" + std::to_string(pid) + "/comm";
            // A child may be gone between the listing and this look, hence the check for the file.
            // The kernel ends the name with a line break, hence starts_with instead of a
            // comparison.
            if (std::filesystem::exists(comm) && testkit::read_file(comm).starts_with("ffmpeg")) {
                ++count;
            }
        }
        return count;
    }

    // Initialized before the constructor body creates the folder it names.
    testkit::ScopedEnv tmp_env;
    std::filesystem::path out;
    std::vector<std::string> log;
    // These three are static so that the tests share them, and pointers so that TearDownTestSuite
    // can release them in order instead of leaving it to program exit.
    static inline std::unique_ptr<testkit::TempDir> served;
    static inline std::unique_ptr<testkit::TestCa> ca;
    static inline std::unique_ptr<testkit::HttpServer> hub;
};

TEST_F(EndToEndTest, AToneClipBecomesTheModelsSubtitles) {
    // The dot inside the name is deliberate: only the last extension may be replaced, so
    // talk.final.mkv must give talk.final.srt.
    const auto clip = home / "talk.final.mkv";
    support::ChildOptions make;
    // Five seconds of the tone as uncompressed 16-bit sound, so no lossy codec alters what the
    // model hears.
    make.argv = {"ffmpeg", "-hide_banner", "-loglevel",  "error",
                 "-f",     "lavfi",        "-i",         std::string(TONE) + ":d=5",
                 "-c:a",   "pcm_s16le",    clip.string()};
    ASSERT_TRUE(support::run(make).exit.succeeded());
    open(services(), "transcriber");
    auto* screen = section->sub_tool<TranscriberScreen>("transcriber");
    // The answer must be in place before browsing, which opens the dialog.
    dialogs.answer_open_file(clip.string());
    screen->_ai_trans_browse();
    screen->_ai_trans_model->set("tiny");
    screen->_ai_trans_out_dir->set(out.string());
    screen->_ai_trans_start();
    // The long limit leaves room for fetching and loading the model as well as for running it.
    ASSERT_TRUE(pump_until([&] { return !screen->_ai_trans_busy; }, std::chrono::seconds(120)));
    EXPECT_EQ(screen->_ai_trans_progress->get(), "Transcripción completada.");
    // Subtitle lines end in CR LF and a blank line separates the entries, but none follows the
    // last one.
    EXPECT_EQ(testkit::read_file(out / "talk.final.srt"),
              "1\r\n00:00:00,000 --> 00:00:01,000\r\nHello world\r\n\r\n"
              "2\r\n00:00:01,500 --> 00:00:02,500\r\nHow are you\r\n");
}

TEST_F(EndToEndTest, ARecordingIsTranslatedSavedAndSpoken) {
    core::voice::FakeVoiceService voice;
    AiServices with_voice = services();
    core::voice::VoiceClientOptions client;
    client.service = voice.service();
    with_voice.speech = std::make_shared<core::VoiceServiceSynth>(client);
    // The "microphone": the tone in real time, until ffmpeg is told "q".
    const core::CaptureDevice tone{"Tone", "lavfi", std::string(TONE) + ",arealtime"};
    with_voice.scan_devices = [tone] {
        core::DeviceScanResult result;
        result.audio_devices = {tone};
        return result;
    };
    // The real recording task, kept where the test can ask whether ffmpeg has recorded
    // sound: the screen's clock runs from ffmpeg's start, which a loaded machine may leave
    // far behind its first sound.
    const auto task = std::make_shared<std::shared_ptr<core::RecordingTask>>();
    with_voice.start_recording = [task](std::vector<std::string> cmd, std::filesystem::path output,
                                        MicRecordingCallbacks callbacks) {
        *task = core::RecordingTask::create(
            std::move(cmd), std::move(output), std::move(callbacks.on_tick),
            std::move(callbacks.on_done), std::move(callbacks.on_error));
        // The screen drives the very task that the holder keeps, so the test asks about the same
        // recording.
        return task_mic_recording(*task);
    };
    open(std::move(with_voice), "translator");
    auto* screen = section->sub_tool<VoiceTranslatorScreen>("translator");
    // The device found by the scan has to appear as the chosen microphone before a recording can
    // use it.
    ASSERT_TRUE(pump_until([&] { return screen->_ai_vt_mic->get() == "Tone"; }));
    // The mode is set on the widget first and the change handler is then called by hand, so the
    // handler finds the new choice.
    interp.call({screen->_ai_vt_mode_combo, "current", 1});
    screen->_ai_vt_on_mode_change();
    screen->_ai_vt_lang->set("es");
    screen->_ai_vt_model->set("tiny");
    screen->_ai_vt_out_dir->set(out.string());

    // The same call starts and stops: this one begins the recording and the one further down ends
    // it.
    screen->_ai_vt_toggle();
    ASSERT_TRUE(pump_until(
        [&] { return screen->_ai_vt_progress->get().find("0:02") != std::string::npos; }));
    // The pointer is tested first because it is null until the screen has started a recording.
    ASSERT_TRUE(pump_until([&] { return *task && (*task)->has_recorded(); }));
    screen->_ai_vt_toggle();
    // Both must clear: the screen is no longer busy and it has let go of its recording task.
    ASSERT_TRUE(pump_until([&] { return !screen->_ai_vt_busy && !screen->_ai_vt_task; },
                           std::chrono::seconds(120)));
    EXPECT_EQ(screen->_ai_vt_progress->get(), "Listo ✓ Guardado en la carpeta de salida");
    std::vector<std::filesystem::path> written;
    for (const auto& item : std::filesystem::directory_iterator(out)) {
        written.push_back(item.path());
    }
    // A directory iterator has no fixed order. Sorted, the spoken MP3 comes first and the
    // translated text second.
    std::sort(written.begin(), written.end());
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].extension(), ".mp3");
    EXPECT_GT(std::filesystem::file_size(written[0]), 0u);
    EXPECT_EQ(testkit::read_file(written[1]), "Good morning");
    // Exactly one request, and its text is the translation that was also saved, so what is spoken
    // and what is written agree.
    EXPECT_THAT(voice.texts(), ::testing::ElementsAre("Good morning"));
    // The screen may report that it is done before the last clean-up has finished, so the test
    // waits for the recording folder and the ffmpeg process to go instead of checking once.
    EXPECT_TRUE(testkit::wait_until([&] { return recordings_left().empty(); }));
    EXPECT_TRUE(testkit::wait_until([] { return ffmpeg_children() == 0; }));
}

}  // namespace
}  // namespace tarvelo::gui::testing
