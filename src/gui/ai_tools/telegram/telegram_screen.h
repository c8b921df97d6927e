#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/folders.h"
#include "core/history/history_store.h"
#include "core/telegram/bot.h"
#include "gui/frame/job_reporter.h"
#include "gui/frame/screen.h"
#include "gui/frame/screen_host.h"
#include "gui/kit/widget_kit.h"
#include "tk/var.h"

namespace tarvelo::gui {

class AiToolsScreen;
class DownloaderScreen;

// What the bot screen reaches outside the AI tools section.
struct TelegramLinks {
    // The download screen, asked at each hand-over; null when the window has none.
    std::function<DownloaderScreen*()> downloader = [] { return nullptr; };
    // The download history /list reads; may be null.
    const core::HistoryStore* history = nullptr;
    // Tells the user that settings.json could not be written (the window's report).
    std::function<void(std::string_view consequence)> report_unsaved_settings = [](auto) {};
    // The folder of the token's key file (the data folder); asked when the token is read
    // or stored.
    std::function<std::filesystem::path()> secrets_dir = [] { return core::get_data_dir(); };
    core::BotOptions options{};
};

// The Telegram bot sub-tool: the token and allowed-chat entries and their settings,
// Start, Stop and Save, the running/stopped indicator and the activity log. It is the
// bot's window (BotHost): the bot logs, reports its end and asks its questions through it.
//
// Widgets are built the first time the screen is shown. The bot never starts by itself.
// Tk thread only, but for log(), report_error() and post(), which only post.
class TelegramScreen : public Screen, public core::BotHost {
  public:
    TelegramScreen(AiToolsScreen& section, TelegramLinks links);
    // Stops the bot (its last request confirms the offset) and waits for its threads.
    ~TelegramScreen() override;

    std::string build(const std::string& parent) override { return _build_ai_telegram(parent); }
    // Stops the bot at exit.
    void stop() override;

    // The screen's outer frame, unpacked, in the stopped state.
    std::string _build_ai_telegram(const std::string& parent);
    // Stores the token sealed and the chat id as typed; "Settings saved." only when both
    // were written.
    void _ai_tg_save_config();
    // Checks the entries and starts a bot with them; a refusal shows on the status line
    // and logs nothing.
    void _ai_tg_start_bot();
    void _ai_tg_stop_bot();
    // The bot ended with a failure it has logged: back to stopped.
    void _ai_tg_on_error(const std::string& msg);
    // Any thread: appends "[HH:MM:SS] msg" to the activity log, always by a post.
    void _ai_tg_log(const std::string& msg);
    // Puts the link into the first free slot of the download screen and starts it there.
    core::HandOver _ai_tg_trigger_download(const std::string& url);

    // BotHost.
    void log(const std::string& message) override { _ai_tg_log(message); }
    void report_error(const std::string& message) override;
    bool post(std::function<void()> fn) override;
    core::HandOver hand_over(const std::string& url) override {
        return _ai_tg_trigger_download(url);
    }
    int active_downloads() override;
    std::vector<std::optional<std::string>> history_titles() override;

    std::unique_ptr<tk::Var> _ai_tg_token_var;
    std::unique_ptr<tk::Var> _ai_tg_chatid_var;
    bool _ai_tg_running = false;
    std::string _ai_tg_status_indicator;
    std::shared_ptr<RoundButton> _ai_tg_start_btn;
    std::shared_ptr<RoundButton> _ai_tg_stop_btn;
    std::string _ai_tg_log_widget;
    // The run started last; its stop() reaches it in every phase of its life.
    std::shared_ptr<core::BotRun> _ai_tg_loop;

  private:
    void build_entries(const std::string& inner);
    void build_status_and_buttons(const std::string& inner);
    void build_help_and_log(const std::string& inner);
    void show_running(bool running);
    std::string entry_label(const std::string& inner, const std::string& name,
                            const std::string& key);

    AiToolsScreen& _section;
    ScreenHost& _host;
    tk::Interp& _interp;
    TelegramLinks _links;
    tk::Poster _poster;
    std::string _frame;
    LifetimeToken _alive;  // whatever the bot posts checks it
    std::unique_ptr<core::TelegramBot> _bot;
};

}  // namespace tarvelo::gui
