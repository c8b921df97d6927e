/*
 * Builds the text-to-speech screen without the rest of the window and gives tests short helpers to
 * type, choose and read its widgets. A test calls build() first, since the helpers use the screen
 * it creates; calling it again replaces both section and screen.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gui/ai_tools/ai_tools_screen.h"
#include "gui/ai_tools/tts/tts_screen.h"
#include "gui/downloader/downloader_fixture.h"

namespace tarvelo::gui::testing {

inline const std::string PLACEHOLDER_ES = "Escribe o pega el texto que deseas convertir a voz...";
inline const std::string PLACEHOLDER_EN = "Type or paste the text you want to convert to speech...";

// The text-to-speech screen built in a frame of its own on the test window, served by
// an AI tools section that is never built.
class TtsScreenTest : public ScreenTest {
  protected:
    // The screen is constructed with a reference to the section, so it has to go first.
    ~TtsScreenTest() override {
        screen.reset();
        section.reset();
    }

    void build(TtsScreenOptions options = {}, AiServices services = {}) {
        // The old screen must be gone before the assignment below destroys the section it refers
        // to.
        screen.reset();
        section =
            std::make_unique<AiToolsScreen>(host, std::move(services), std::vector<SubToolEntry>{});
        screen = std::make_unique<TtsScreen>(*section, std::move(options));
        frame = screen->_build_ai_tts(".w");
        interp.call({"pack", frame, "-fill", "both", "-expand", 1});
        tk::pump_idle(interp);
    }

    // Tk's text widget always keeps a newline at its end; "end-1c" leaves it out.
    std::string box() { return interp.call({screen->_ai_tts_text_widget, "get", "1.0", "end-1c"}); }
    void type(const std::string& text) {
        interp.call({screen->_ai_tts_text_widget, "delete", "1.0", "end"});
        interp.call({screen->_ai_tts_text_widget, "insert", "1.0", text});
    }
    std::vector<std::string> values(const std::string& combo) {
        return interp.call_list({combo, "cget", "-values"});
    }
    long long current(const std::string& combo) { return interp.call_int({combo, "current"}); }
    // A choice in a combo's list, as a click there makes it.
    void choose(const std::string& combo, int index) {
        // Setting `current` from code raises no event in ttk, so the screen would not notice the
        // choice without the event generated next.
        interp.call({combo, "current", index});
        interp.call({"event", "generate", combo, "<<ComboboxSelected>>"});
    }
    std::string button_state() { return cget(screen->_ai_tts_btn->path(), "-state"); }
    bool bar_shown() { return mapped(screen->_ai_tts_bar); }
    std::string progress() { return screen->_ai_tts_progress->get(); }

    std::unique_ptr<AiToolsScreen> section;
    std::unique_ptr<TtsScreen> screen;
    std::string frame;
};

}  // namespace tarvelo::gui::testing
