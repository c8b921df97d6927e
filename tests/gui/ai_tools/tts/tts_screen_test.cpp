/*
 * Checks what the text-to-speech screen shows and yields before any audio is made: the placeholder
 * in the text box, the country, voice and rate lists, the voice id behind a choice, and the output
 * folder. Each test starts from a screen built by the fixture's constructor, drives it through Tk
 * widgets and variables, and reads the result back. Choosing a country refills the voice list, and
 * the id then follows from the country and the voice text together. The box takes its text at
 * build time, so a test of another language sets it first and builds again.
 */
#include "gui/ai_tools/tts/tts_fixture.h"

namespace tarvelo::gui::testing {
namespace {

using Strings = std::vector<std::string>;

class TtsChoiceTest : public TtsScreenTest {
  protected:
    // Runs before each test body, in the language the fixture starts with; a test that needs
    // another state calls build() again and goes on with the new screen.
    TtsChoiceTest() { build(); }

    std::string browse_button() { return frame + ".inner.output.row.browse"; }
    int voice_field_width() {
        // Tk settles geometry when it is idle, so pending work runs first; otherwise the width
        // could date from before the last change.
        tk::pump_idle(interp);
        return static_cast<int>(interp.call_int({"winfo", "width", screen->_ai_tts_voice_canvas}));
    }
};

TEST_F(TtsChoiceTest, AFreshScreenShowsItsDefaults) {
    EXPECT_EQ(box(), PLACEHOLDER_ES);
    // The placeholder is ordinary content: no tag, no grey.
    EXPECT_EQ(cget(screen->_ai_tts_text_widget, "-fg"), COLORS.text);
    EXPECT_EQ(interp.call_list({screen->_ai_tts_text_widget, "tag", "names", "1.0"}), Strings{});

    EXPECT_EQ(current(screen->_ai_tts_country_combo), 0);
    EXPECT_EQ(values(screen->_ai_tts_country_combo).size(), 36u);
    EXPECT_EQ(values(screen->_ai_tts_voice_combo), (Strings{"Andrea (Mujer)", "Luis (Hombre)"}));
    EXPECT_EQ(screen->_ai_tts_voice->get(), "Andrea (Mujer)");
    // The id needs both choices: country 0 with its first voice gives es-EC-AndreaNeural.
    EXPECT_EQ(screen->_ai_tts_get_voice_id(), "es-EC-AndreaNeural");
    EXPECT_EQ(values(screen->_ai_tts_rate_combo),
              (Strings{"-30%", "-15%", "+0%", "+15%", "+30%", "+50%"}));
    EXPECT_EQ(screen->_ai_tts_rate->get(), "+0%");
    // A readonly field takes no typing, yet its variable can still change what it shows.
    for (const std::string& field : {screen->_ai_tts_country_combo, screen->_ai_tts_voice_combo,
                                     screen->_ai_tts_rate_combo, screen->_ai_tts_out_entry}) {
        SCOPED_TRACE(field);
        EXPECT_EQ(cget(field, "-state"), "readonly");
    }

    const auto downloads = home / "Downloads" / "TarveloPro";
    EXPECT_EQ(screen->_ai_tts_out_dir->get(), downloads.string());
    EXPECT_TRUE(std::filesystem::is_directory(downloads));
    EXPECT_EQ(progress(), "");
    EXPECT_FALSE(bar_shown());
    EXPECT_EQ(button_state(), "normal");
    EXPECT_EQ(screen->busy(), std::nullopt);
}

TEST_F(TtsChoiceTest, TheBoxSpeaksTheLanguageOfItsBuild) {
    translator.set_lang("en");
    build();
    EXPECT_EQ(box(), PLACEHOLDER_EN);
    EXPECT_EQ(cget(frame + ".inner.title", "-text"), "Text to Speech (TTS)");
    EXPECT_EQ(cget(frame + ".inner.text_caption", "-text"), "Text to convert:");
    EXPECT_EQ(cget(browse_button(), "-text"), "Browse");
}

// The comparison ignores blanks around the text but not further words: the placeholder between
// newlines is emptied, the placeholder followed by " y más" stays whole.
TEST_F(TtsChoiceTest, FocusEmptiesTheBoxOnlyWhileItHoldsAPlaceholder) {
    const struct {
        const char* name;
        std::optional<std::string> content;  // nullopt: as built
        const char* language;
        std::string after_focus;
    } cases[] = {
        {"the placeholder of the build", std::nullopt, "es", ""},
        {"typed text", "Hola, mundo", "es", "Hola, mundo"},
        {"the placeholder typed again among blanks", " \n" + PLACEHOLDER_ES + "  \n", "es", ""},
        {"the placeholder within more text", PLACEHOLDER_ES + " y más", "es",
         PLACEHOLDER_ES + " y más"},
        // The box keeps the placeholder of the language it was built in.
        {"the build's placeholder after a change of language", std::nullopt, "en", ""},
        {"the new language's placeholder", PLACEHOLDER_EN, "en", ""},
        {"an emptied box", "", "es", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        translator.set_lang("es");
        build();
        // An empty string is content too and is typed; nullopt alone leaves the box as the build
        // filled it.
        if (c.content) {
            type(*c.content);
        }
        // Changed after the build and without another one, so the box still holds Spanish text
        // while the translator already answers in English.
        translator.set_lang(c.language);
        interp.call({"event", "generate", screen->_ai_tts_text_widget, "<FocusIn>"});
        EXPECT_EQ(box(), c.after_focus);
        // Nothing brings the placeholder back when the focus leaves.
        interp.call({"event", "generate", screen->_ai_tts_text_widget, "<FocusOut>"});
        EXPECT_EQ(box(), c.after_focus);
    }
}

TEST_F(TtsChoiceTest, KeyboardFocusEmptiesTheBoxAndTypingGoesIn) {
    const std::string box_widget = screen->_ai_tts_text_widget;
    // Real focus, unlike the generated event of the test above; -force takes it even when another
    // application has it.
    interp.call({"focus", "-force", box_widget});
    ASSERT_TRUE(pump_until([&] { return interp.call({"focus"}) == box_widget; }));
    tk::pump_idle(interp);  // the focus change is handled before the next key
    EXPECT_EQ(box(), "");
    interp.call({"event", "generate", box_widget, "<KeyPress-a>"});
    EXPECT_EQ(box(), "a");
}

TEST_F(TtsChoiceTest, ACountryBringsItsVoicesAndTheFirstIsChosen) {
    // Measured before any country is chosen, as the width that each list of voices must leave
    // alone.
    const int width = voice_field_width();
    const struct {
        int country;
        Strings voices;
        int voice;
        const char* id;
    } cases[] = {
        {22,
         {"Jenny (Female)", "Aria (Female)", "Guy (Male)", "Christopher (Male)",
          "Michelle (Female)", "Eric (Male)", "Ava (Female)", "Andrew (Male)", "Emma (Female)",
          "Brian (Male)"},
         0,
         "en-US-JennyNeural"},
        // The same flag as the row above, other voices.
        {20, {"Paloma (Mujer)", "Alonso (Hombre)"}, 1, "es-US-AlonsoNeural"},
        {24,
         {"Francisca (Mulher)", "Antônio (Homem)", "Thalita (Mulher)"},
         2,
         "pt-BR-ThalitaMultilingualNeural"},
        {24,
         {"Francisca (Mulher)", "Antônio (Homem)", "Thalita (Mulher)"},
         1,
         "pt-BR-AntonioNeural"},
        {19, {"Elvira (Mujer)", "Álvaro (Hombre)"}, 1, "es-ES-AlvaroNeural"},
        {35, {"Swara (महिला)", "Madhur (पुरुष)"}, 0, "hi-IN-SwaraNeural"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // The voice chosen last gives way to the first voice, in the same country too.
        choose(screen->_ai_tts_voice_combo, 1);
        // Choosing country 24 while it is already chosen, as the fourth row does, must still put
        // the voice back to the first.
        choose(screen->_ai_tts_country_combo, c.country);
        EXPECT_EQ(values(screen->_ai_tts_voice_combo), c.voices);
        EXPECT_EQ(current(screen->_ai_tts_voice_combo), 0);
        EXPECT_EQ(screen->_ai_tts_voice->get(), c.voices.front());
        choose(screen->_ai_tts_voice_combo, c.voice);
        // The id cannot be worked out from the label: "Antônio (Homem)" stands for
        // pt-BR-AntonioNeural, without the accent.
        EXPECT_EQ(screen->_ai_tts_get_voice_id(), c.id);
    }
    // Goes through all 36 countries, the count checked on a fresh screen, because the longest
    // voice name may belong to any of them.
    for (int country = 0; country < 36; ++country) {
        choose(screen->_ai_tts_country_combo, country);
        EXPECT_EQ(voice_field_width(), width) << "country " << country;
    }
    EXPECT_EQ(screen->_ai_tts_rate->get(), "+0%");
}

// The country stays at the default here. A listed label gives its id and a text in the form of an
// id passes through, but a label from another country, an empty text or loose words fall back to
// the country's first voice.
TEST_F(TtsChoiceTest, AVoiceTextOfNoListedVoice) {
    const struct {
        std::string voice;
        const char* id;
    } cases[] = {
        {"Luis (Hombre)", "es-EC-LuisNeural"},    {"en-GB-RyanNeural", "en-GB-RyanNeural"},
        {"Jenny (Female)", "es-EC-AndreaNeural"}, {"", "es-EC-AndreaNeural"},
        {"voz neural", "es-EC-AndreaNeural"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.voice);
        // Written straight to the variable, since the list itself offers no such texts.
        screen->_ai_tts_voice->set(c.voice);
        EXPECT_EQ(screen->_ai_tts_get_voice_id(), c.id);
    }
}

TEST_F(TtsChoiceTest, ACountryTextOfNoListedCountryChangesNothing) {
    choose(screen->_ai_tts_country_combo, 23);
    choose(screen->_ai_tts_voice_combo, 1);
    const Strings voices = values(screen->_ai_tts_voice_combo);
    screen->_ai_tts_country->set("Atlantis");
    // Called by hand because setting the variable does not raise the event that a choice in the
    // list raises.
    screen->_ai_tts_on_country_change();
    EXPECT_EQ(values(screen->_ai_tts_voice_combo), voices);
    EXPECT_EQ(screen->_ai_tts_voice->get(), "Ryan (Male)");
    EXPECT_EQ(screen->_ai_tts_get_voice_id(), "en-GB-RyanNeural");
}

TEST_F(TtsChoiceTest, TheFolderChangesOnlyThroughTheDialog) {
    const std::string shown = screen->_ai_tts_out_dir->get();
    // nullopt plays a dialog closed without a choice, which must keep the folder shown before.
    dialogs.answer_directory(std::nullopt);
    interp.call({browse_button(), "invoke"});
    EXPECT_EQ(screen->_ai_tts_out_dir->get(), shown);
    // The blank in the path shows that it reaches the variable and the entry as one value, not
    // split or braced as a Tcl list.
    dialogs.answer_directory("/srv/audio books");
    interp.call({browse_button(), "invoke"});
    EXPECT_EQ(screen->_ai_tts_out_dir->get(), "/srv/audio books");
    EXPECT_EQ(interp.call({screen->_ai_tts_out_entry, "get"}), "/srv/audio books");
    // Both presses opened a dialog, the cancelled one included, and the first passed neither a
    // title nor a starting folder.
    ASSERT_EQ(dialogs.calls().size(), 2u);
    EXPECT_EQ(dialogs.calls()[0].kind, tk::DialogKind::directory);
    EXPECT_EQ(dialogs.calls()[0].title, "");
    EXPECT_EQ(dialogs.calls()[0].initial_dir, "");
}

}  // namespace
}  // namespace tarvelo::gui::testing
