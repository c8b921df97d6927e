#include "gui/ai_tools/ai_tools_screen.h"
#include "gui/ai_tools/title_only_sub_tool.h"
#include "gui/ai_tools/transcriber_screen.h"
#include "gui/ai_tools/tts/tts_screen.h"
#include "gui/ai_tools/voice_translator_screen.h"
#include "gui/frame/app.h"

namespace tarvelo::gui {

namespace {

SubToolEntry title_only(std::string key, std::string icon, std::string name_key,
                        std::string desc_key, std::string title_key) {
    return {key, std::move(icon), std::move(name_key), std::move(desc_key),
            [key, title_key](AiToolsScreen& section) -> std::unique_ptr<Screen> {
                return std::make_unique<TitleOnlySubTool>(section.host(), key, title_key);
            }};
}

}  // namespace

// The slots, one row each: plug a sub-tool in by giving its row a factory of its own.
std::vector<SubToolEntry> ai_sub_tools(TarveloApp& app) {
    return {
        {"transcriber", "transcriber", "ai_transcriber", "ai_transcriber_desc",
         [](AiToolsScreen& section) -> std::unique_ptr<Screen> {
             return std::make_unique<TranscriberScreen>(section);
         }},
        {"tts", "tts", "ai_tts", "ai_tts_desc",
         [](AiToolsScreen& section) -> std::unique_ptr<Screen> {
             return std::make_unique<TtsScreen>(section);
         }},
        {"translator", "mic", "ai_vt", "ai_vt_desc",
         [](AiToolsScreen& section) -> std::unique_ptr<Screen> {
             return std::make_unique<VoiceTranslatorScreen>(section);
         }},
        title_only("telegram", "telegram", "ai_telegram", "ai_telegram_desc", "ai_tg_title"),
        title_only("scheduler", "scheduler", "ai_scheduler", "ai_scheduler_desc", "ai_sched_title"),
    };
}

}  // namespace tarvelo::gui
