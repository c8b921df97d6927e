/*
 * Lists the AI section's sub-tools, each row giving a key, an icon name, two text keys and a
 * factory. AiToolsScreen calls the factories in its constructor, passing itself, and lays out its
 * sidebar in the order of the rows. The Telegram and scheduler factories also capture the app by
 * reference, so the app has to outlive the entries.
 */
#include "gui/ai_tools/ai_tools_screen.h"
#include "gui/ai_tools/scheduler/scheduler_screen.h"
#include "gui/ai_tools/telegram/telegram_screen.h"
#include "gui/ai_tools/transcriber_screen.h"
#include "gui/ai_tools/tts/tts_screen.h"
#include "gui/ai_tools/voice_translator_screen.h"
#include "gui/frame/app.h"

namespace tarvelo::gui {

// The slots, one row each: plug a sub-tool in by giving its row a factory of its own.
std::vector<SubToolEntry> ai_sub_tools(TarveloApp& app) {
    // Keys must be unique, since the section files its buttons and frames under them;
    // "transcriber" is also the key it opens first.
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
        {"telegram", "telegram", "ai_telegram", "ai_telegram_desc",
         [&app](AiToolsScreen& section) -> std::unique_ptr<Screen> {
             TelegramLinks links;
             // Read at each use: the window finds its download screen after every section.
             links.downloader = [&app] { return app.downloader; };
             // A pointer into the app, like the references in the two lambdas, so the app must
             // outlive the Telegram screen too.
             links.history = &app.history;
             links.report_unsaved_settings = [&app](std::string_view consequence) {
                 app._report_unsaved_settings(consequence);
             };
             return std::make_unique<TelegramScreen>(section, std::move(links));
         }},
        {"scheduler", "scheduler", "ai_scheduler", "ai_scheduler_desc",
         [&app](AiToolsScreen& section) -> std::unique_ptr<Screen> {
             // Runs while the section is being constructed, so app.settings has to exist by then.
             return std::make_unique<SchedulerScreen>(section,
                                                      core::engine_download_starter(app.settings));
         }},
    };
}

}  // namespace tarvelo::gui
