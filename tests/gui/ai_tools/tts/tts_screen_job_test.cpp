/*
 * Runs whole speech jobs from the screen's button to the file on disk, against a local fake of the
 * voice service. start() creates the service with a plan for its connections and builds a screen
 * that talks to it. A click then starts a job in the background, and the tests pump the event loop
 * until it is over. They compare what the service received, what the screen shows and which files
 * are in the temporary output folder.
 */
#include <regex>

#include "core/voice/voice_fixture.h"
#include "gui/ai_tools/tts/tts_fixture.h"
#include "testkit/wait.h"

namespace tarvelo::gui::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using core::voice::FakeVoiceService;
using core::voice::files_in;
using Status = std::pair<std::string, std::string>;

const std::string TIMEOUT_TEXT =
    "Timeout: la generación tardó más de 2 minutos. Intenta con un texto más corto.";

// The screen speaking to a local voice service whose connections follow `plan`.
class TtsJobScreenTest : public TtsScreenTest {
  protected:
    // The plan is a comma-separated list used up one connection at a time, so "close1011,stall,ok"
    // gives three jobs in a row three different ends. The limits are kept for later calls of
    // rebuild().
    void start(const std::string& plan, core::voice::VoiceLimits limits = {}) {
        fake = std::make_unique<FakeVoiceService>(FakeVoiceService::Options{.plan = plan});
        _limits = limits;
        rebuild();
    }
    // A new screen on the same service.
    void rebuild() {
        AiServices services;
        // Read through `this` at each call, so a test can take the speech module away after the
        // screen is built.
        services.probes["edge_tts"] = [this] { return speech_available; };
        build(
            {.voice_service = [this] { return std::optional(fake->service()); }, .limits = _limits},
            std::move(services));
        // Sends the audio into the temporary folder, where files_in() can count it.
        screen->_ai_tts_out_dir->set(output.path().string());
    }

    // Returns while the job is still running; wait_until_idle() or a line from the service tells
    // how far it got.
    void generate() { click(screen->_ai_tts_btn->path()); }
    bool wait_until_idle() {
        return pump_until([&] { return !screen->_ai_tts_busy; }, 60s);
    }

    testkit::TempDir output{"tarvelo-tts-screen"};
    std::unique_ptr<FakeVoiceService> fake;
    bool speech_available = true;

  private:
    core::voice::VoiceLimits _limits;
};

// Follows one job through everything it touches: the controls while it runs, the request, the file
// and the file manager.
TEST_F(TtsJobScreenTest, AJobSpeaksTheChoiceIntoAFileAndShowsIt) {
    start("ok");
    // The country comes before the voice, because the voice index counts within the list for the
    // chosen country.
    choose(screen->_ai_tts_country_combo, 22);
    choose(screen->_ai_tts_voice_combo, 3);
    choose(screen->_ai_tts_rate_combo, 1);
    // An emoji, and half of one as an edit in Tk can leave it: the service must get
    // UTF-8 either way.
    type("  Hola 😀 mundo\xED\xA0\xBD.\n\n");
    generate();
    EXPECT_TRUE(screen->_ai_tts_busy);
    EXPECT_EQ(screen->busy(), "a speech job");
    EXPECT_EQ(button_state(), "disabled");
    EXPECT_EQ(progress(), "Generando audio...");
    EXPECT_TRUE(bar_shown());

    ASSERT_TRUE(wait_until_idle());
    EXPECT_EQ(progress(), "Audio generado correctamente.");
    EXPECT_EQ(status, (Status{"Audio generado correctamente.", "success"}));
    EXPECT_EQ(button_state(), "normal");
    EXPECT_FALSE(bar_shown());
    EXPECT_EQ(screen->busy(), std::nullopt);

    EXPECT_EQ(fake->lines("BAD "), std::vector<std::string>{});
    // The outer blanks and line breaks are trimmed, the whole emoji is kept, and the three bytes
    // of the lone surrogate arrive as a single U+FFFD.
    EXPECT_EQ(fake->texts(), std::vector<std::string>{"Hola 😀 mundo\uFFFD."});
    EXPECT_EQ(fake->lines("VOICE "),
              std::vector<std::string>{
                  "0 Microsoft Server Speech Text to Speech Voice (en-US, ChristopherNeural)"});
    EXPECT_EQ(fake->lines("RATE "), std::vector<std::string>{"0 -15%"});
    const auto files = files_in(output.path());
    ASSERT_EQ(files.size(), 1u);
    // The name carries eight digits and then six, so the test matches its shape and not a fixed
    // value.
    EXPECT_TRUE(std::regex_match(files[0], std::regex(R"(tts_\d{8}_\d{6}\.mp3)"))) << files[0];
    const fs::path mp3 = output / files[0];
    EXPECT_EQ(core::voice::read_file(mp3), core::voice::read_file(core::voice::test_mp3()));

    // The file manager shows the new file selected.
    ASSERT_TRUE(testkit::wait_until([&] { return !opened_calls().empty(); }));
    const auto calls = opened_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].starts_with("gdbus call --session")) << calls[0];
    EXPECT_NE(calls[0].find("['file://" + mp3.string() + "']"), std::string::npos) << calls[0];
}

// A refused start may change only the progress text. The service is shared by all the cases, so
// its connection count must still be 0 after the last one.
TEST_F(TtsJobScreenTest, StartsWithoutUsableTextSpeechOrFolderChangeNothingButTheirWord) {
    start("ok");
    const struct {
        const char* name;
        std::optional<std::string> text;  // nullopt: the box as built
        const char* language;
        bool speech;
        std::string word;
        bool folder = true;  // false: no output folder could be given
    } cases[] = {
        {"the placeholder", std::nullopt, "es", true, "Escribe un texto primero."},
        {"the build's placeholder after a change of language", std::nullopt, "en", true,
         "Type some text first."},
        {"blanks and line breaks", " \n\t \u3000\n", "es", true, "Escribe un texto primero."},
        {"no speech module", "Hola.", "es", false,
         "Error: edge-tts module not found. Please reinstall the application."},
        {"no output folder", "Hola.", "es", true, "Elige primero una carpeta de salida", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new screen built in Spanish, since the case before may have left the
        // language in English or the folder empty.
        translator.set_lang("es");
        rebuild();
        if (c.text) {
            type(*c.text);
        }
        if (!c.folder) {
            screen->_ai_tts_out_dir->set("");
        }
        // Changed only after the build, so in the second case the box was filled in Spanish while
        // the answer is expected in English.
        translator.set_lang(c.language);
        speech_available = c.speech;
        status = {};
        generate();
        drain_posts();
        EXPECT_EQ(progress(), c.word);
        EXPECT_FALSE(screen->_ai_tts_busy);
        EXPECT_EQ(button_state(), "normal");
        EXPECT_FALSE(bar_shown());
        EXPECT_EQ(status, Status{});
        EXPECT_EQ(fake->connections(), 0u);
        EXPECT_EQ(files_in(output.path()), std::vector<std::string>{});
    }
}

// The limit of 80 counts only the service's message, not the "Error al generar audio: " before it.
// The first message is cut right after 1011, its 80th character.
TEST_F(TtsJobScreenTest, AFailureShowsItsMessageCutToEightyCharacters) {
    core::voice::VoiceLimits limits;
    limits.idle = 1s;  // the stalled connection times out at once
    start("close1011,stall,ok", limits);
    // As narrow as the sub-tool area in a window of 980 px.
    interp.call({"wm", "geometry", ".w", "540x720"});
    const struct {
        const char* name;
        std::string shown;
    } cases[] = {
        {"a longer message is cut",
         "Error al generar audio: The voice service ended the connection before the speech "
         "was complete (code 1011"},
        // 78 characters in 82 bytes: whole.
        {"the time-out text", "Error al generar audio: " + TIMEOUT_TEXT},
    };
    type("Hola.");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both failures give the same status, so without this reset the second could pass on the
        // first one's.
        status = {};
        generate();
        ASSERT_TRUE(wait_until_idle());
        EXPECT_EQ(progress(), c.shown);
        // The whole message is readable beside the button: it wraps, not clipped.
        tk::pump_idle(interp);
        const std::string label = screen->_ai_tts_status_label;
        // A label that asks for no more width than it has is not clipped.
        EXPECT_LE(interp.call_int({"winfo", "reqwidth", label}),
                  interp.call_int({"winfo", "width", label}));
        EXPECT_EQ(status, (Status{"Error al generar audio", "error"}));
        EXPECT_EQ(button_state(), "normal");
        EXPECT_FALSE(bar_shown());
        // A failed job must also remove the audio file it had begun.
        EXPECT_EQ(files_in(output.path()), std::vector<std::string>{});
    }
    // The screen is ready for the next job.
    generate();
    ASSERT_TRUE(wait_until_idle());
    EXPECT_EQ(progress(), "Audio generado correctamente.");
    EXPECT_EQ(files_in(output.path()).size(), 1u);
}

TEST_F(TtsJobScreenTest, ClosingEndsARunningJobAndKeepsNothingOfIt) {
    // Stopping keeps the screen, so its controls can still be checked. Destroying leaves `screen`
    // null, so that round can look only at the service, the folder and the status.
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "the screen destroyed" : "the screen stopped");
        start("stall");
        type("Hola.");
        generate();
        // Once the service has the text the job is truly under way, and with "stall" it stays
        // there until it is cancelled.
        ASSERT_TRUE(fake->wait_for_line("TEXT "));
        EXPECT_EQ(files_in(output.path()).size(), 1u);  // the audio file being written
        // A second start while the job runs is refused without a word.
        generate();
        drain_posts();
        EXPECT_EQ(progress(), "Generando audio...");
        EXPECT_EQ(fake->connections(), 1u);
        ASSERT_EQ(screen->busy(), "a speech job");

        if (destroy) {
            screen.reset();
        } else {
            screen->stop();
            // Busy until the worker has removed its file: the update's hand-over, which
            // ends the process, waits for that.
            ASSERT_TRUE(testkit::wait_until([&] { return !screen->busy(); }));
            EXPECT_EQ(files_in(output.path()), std::vector<std::string>{});
            EXPECT_EQ(button_state(), "normal");
            EXPECT_FALSE(bar_shown());
        }
        EXPECT_TRUE(fake->wait_for_line("CLOSED "));
        // The worker may outlive the destroyed screen for a moment, so its file is given time to
        // disappear.
        EXPECT_TRUE(testkit::wait_until([&] { return files_in(output.path()).empty(); }));
        drain_posts();
        // A cancelled job reports neither success nor failure. The posts are drained first so that
        // a late report would be caught here.
        EXPECT_EQ(status, Status{});
    }
}

}  // namespace
}  // namespace tarvelo::gui::testing
