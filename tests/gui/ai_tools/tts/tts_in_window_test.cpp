#include "gui/ai_tools/ai_tools_screen.h"
#include "gui/ai_tools/tts/tts_screen.h"
#include "gui/frame/app_fixture.h"

namespace tarvelo::gui::testing {
namespace {

// The screen as the window makes it: in the tts slot of the AI tools section.
TEST_F(AppTest, TheSpeechScreenFillsTheSectionsTtsSlot) {
    ProbeApp& window = make_app();
    auto* section = window.find_screen<AiToolsScreen>("aitools");
    ASSERT_NE(section, nullptr);
    TtsScreen* screen = section->sub_tool<TtsScreen>("tts");
    ASSERT_NE(screen, nullptr);
    // Built only when first shown, so the window's start does not pay for it.
    EXPECT_EQ(screen->_ai_tts_text_widget, "");

    window._show_section("aitools");
    section->_ai_show_subtool("tts");
    tk::pump_idle(interp);
    EXPECT_TRUE(mapped(screen->_ai_tts_text_widget));
    EXPECT_TRUE(mapped(screen->_ai_tts_btn->path()));
    EXPECT_FALSE(mapped(screen->_ai_tts_bar));
    EXPECT_EQ(interp.call({screen->_ai_tts_text_widget, "get", "1.0", "end-1c"}),
              "Escribe o pega el texto que deseas convertir a voz...");
    EXPECT_EQ(screen->_ai_tts_get_voice_id(), "es-EC-AndreaNeural");
    EXPECT_EQ(section->busy(), std::nullopt);

    // The section's folder chooser serves the screen's browse button.
    dialogs.answer_directory("/srv/voz");
    interp.call(
        {interp.call({"winfo", "parent", screen->_ai_tts_out_entry}) + ".browse", "invoke"});
    EXPECT_EQ(screen->_ai_tts_out_dir->get(), "/srv/voz");
}

}  // namespace
}  // namespace tarvelo::gui::testing
