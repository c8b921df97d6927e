/*
 * Runs a Telegram bot from a small form and serves as the window the bot talks to. Building
 * creates the variables, buttons and log that start, stop and save read, so it must come before
 * them. Start has the entries checked, passes the checked values to the bot and keeps the run it
 * returns; stopping goes through that handle. What the bot logs or reports comes back through
 * post(), which queues it for the Tk thread and drops it once the screen is gone. show_running()
 * keeps the running flag, the indicator and the two buttons in step.
 */
#include "gui/ai_tools/telegram/telegram_screen.h"

#include <ctime>

#include "core/settings_keys.h"
#include "gui/ai_tools/ai_tools_screen.h"
#include "gui/ai_tools/sub_tool_layout.h"
#include "gui/downloader/downloader.h"
#include "gui/kit/colors.h"
#include "platform/secrets.h"

namespace tarvelo::gui {
namespace {

constexpr std::string_view HELP_BG = "#f0f8ff";
constexpr std::string_view MODULE_MISSING =
    "The Telegram module was not found. Please reinstall the application.";

// "HH:MM:SS" of the local clock.
std::string clock_text() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    // strftime returns the count without the terminating null, so "09:05:07" gives a string of
    // length 8; with its null it takes 9 of the 16 bytes.
    return std::string(text, std::strftime(text, sizeof text, "%H:%M:%S", &local));
}

}  // namespace

// Members are initialised in the order of their declaration, so _bot, declared last, finds _links
// and _poster ready. Its options come from the member because the parameter has been moved from by
// then.
TelegramScreen::TelegramScreen(AiToolsScreen& section, TelegramLinks links)
    : _section(section),
      _host(section.host()),
      _interp(section.host().interp),
      _links(std::move(links)),
      _poster(_interp.poster()),
      _bot(std::make_unique<core::TelegramBot>(*this, _links.options)) {}

TelegramScreen::~TelegramScreen() {
    // From here on, callbacks still queued by post() find the token ended and skip their body, so
    // lines the bot logs while it shuts down never touch a destroyed screen.
    _alive.end();
    // First, while everything the bot calls into still exists.
    _bot.reset();
    // Tk destroys a frame's children with it, so this one call removes the entries, buttons and
    // log as well.
    tk::destroy_if_exists(_interp, _frame);
}

// Unlike _ai_tg_stop_bot(), this leaves the flag, indicator and buttons alone. The handle is null
// until the first start and stays set after a run has ended, so the call may reach a finished run.
void TelegramScreen::stop() {
    if (_ai_tg_loop) {
        _ai_tg_loop->stop();
    }
}

// The builders all pack into the same inner column, so the order of the calls is the order of the
// rows from top to bottom.
std::string TelegramScreen::_build_ai_telegram(const std::string& parent) {
    const SubToolFrame layout = make_sub_tool_frame(_host, parent, "telegram");
    _frame = layout.frame;
    make_sub_tool_title(_host, layout.inner, _host.t("ai_tg_title"));
    build_entries(layout.inner);
    build_status_and_buttons(layout.inner);
    build_help_and_log(layout.inner);
    return _frame;
}

// Packs the caption and returns the path for the entry, which the caller still has to create. The
// name "token" gives a label at inner.token_caption and returns inner.token.
std::string TelegramScreen::entry_label(const std::string& inner, const std::string& name,
                                        const std::string& key) {
    const std::string caption = inner + "." + name + "_caption";
    _interp.call({"label", caption, "-text", _host.t(key) + ":", "-font", _host.font(10), "-bg",
                  COLORS.bg_card, "-fg", COLORS.text_secondary});
    _interp.call({"pack", caption, "-anchor", "w", "-pady", tk::Word{0, 4}});
    return inner + "." + name;
}

void TelegramScreen::build_entries(const std::string& inner) {
    std::string token;
    try {
        const std::string stored =
            _host.settings.get_text(core::keys::TELEGRAM_TOKEN, std::string());
        // The settings hold the token sealed, so it is opened before it reaches the entry. If the
        // folder lookup or the opening throws, the assignment never happens and `token` stays
        // empty.
        token = platform::SecretStore(_links.secrets_dir()).unprotect_secret(stored);
    } catch (const std::exception&) {
        // No data folder: the entry starts empty, as for a token that cannot be read.
    }
    // The variables are members because the entries stay bound to them and because start and save
    // read the typed values from them later.
    _ai_tg_token_var = std::make_unique<tk::Var>(_interp, token);
    _ai_tg_chatid_var = std::make_unique<tk::Var>(
        _interp, _host.settings.get_text(core::keys::TELEGRAM_CHAT_ID, std::string()));
    const auto make_entry = [&](const std::string& path, const tk::Var& var,
                                std::string_view show) {
        make_sub_tool_entry(_host, path, var, {"-show", show, "-font", _host.font(10)});
        _interp.call({"pack", path, "-fill", "x", "-ipady", 7, "-pady", tk::Word{0, 10}});
    };
    // "*" masks the token on the screen, while the empty string leaves the chat id readable.
    // entry_label() runs first, as an argument, so each caption is packed above its entry.
    make_entry(entry_label(inner, "token", "ai_tg_token"), *_ai_tg_token_var, "*");
    make_entry(entry_label(inner, "chat", "ai_tg_chat_id"), *_ai_tg_chatid_var, "");
}

void TelegramScreen::build_status_and_buttons(const std::string& inner) {
    const std::string status_row = inner + ".status";
    _interp.call({"frame", status_row, "-bg", COLORS.bg_card});
    _interp.call({"pack", status_row, "-fill", "x", "-pady", tk::Word{0, 10}});
    _interp.call({"label", status_row + ".caption", "-text", _host.t("ai_tg_status") + ":", "-font",
                  _host.font(10), "-bg", COLORS.bg_card, "-fg", COLORS.text_secondary});
    _interp.call({"pack", status_row + ".caption", "-side", "left", "-padx", tk::Word{0, 8}});
    // Created without text or text colour; show_running() supplies both at the end of this method.
    _ai_tg_status_indicator = status_row + ".indicator";
    _interp.call({"label", _ai_tg_status_indicator, "-font", _host.font(10, {"bold"}), "-bg",
                  COLORS.bg_card});
    _interp.call({"pack", _ai_tg_status_indicator, "-side", "left"});

    const std::string buttons = inner + ".buttons";
    _interp.call({"frame", buttons, "-bg", COLORS.bg_card});
    _interp.call({"pack", buttons, "-fill", "x", "-pady", tk::Word{0, 10}});
    BtnOptions options;
    options.font = {std::string(UI_FAMILY), 10, {"bold"}};
    _ai_tg_start_btn = _host.kit._make_btn(
        buttons, _host.t("ai_tg_start"), [this] { _ai_tg_start_bot(); },
        std::string(COLORS.success), options);
    _interp.call({"pack", _ai_tg_start_btn->path(), "-side", "left", "-padx", tk::Word{0, 8}});
    _ai_tg_stop_btn = _host.kit._make_btn(
        buttons, _host.t("ai_tg_stop"), [this] { _ai_tg_stop_bot(); }, std::string(COLORS.error),
        options);
    _interp.call({"pack", _ai_tg_stop_btn->path(), "-side", "left", "-padx", tk::Word{0, 8}});
    const std::string save = buttons + ".save";
    _interp.call({"button", save, "-text", _host.t("ai_tg_save"), "-font", _host.font(10), "-bg",
                  COLORS.bg_secondary, "-fg", COLORS.text, "-relief", "flat", "-padx", 16, "-pady",
                  6, "-cursor", "hand2"});
    _interp.call({save, "configure", "-command",
                  _interp.command([this](const auto&) { _ai_tg_save_config(); }, save)});
    _interp.call({"pack", save, "-side", "left"});
    // Must stay last: it configures the indicator and both buttons, so all three have to exist. It
    // leaves Start enabled and Stop disabled.
    show_running(false);
}

void TelegramScreen::build_help_and_log(const std::string& inner) {
    const std::string help = inner + ".help";
    _interp.call({"frame", help, "-bg", HELP_BG, "-highlightbackground", COLORS.border,
                  "-highlightthickness", 1});
    _interp.call({"pack", help, "-fill", "x", "-pady", tk::Word{0, 10}});
    const tk::Word mono = _host.kit.fonts().word({"Consolas", 9, {}});
    _interp.call({"label", help + ".text", "-text", _host.t("ai_tg_help"), "-font", mono, "-bg",
                  HELP_BG, "-fg", COLORS.text_secondary, "-justify", "left", "-anchor", "w"});
    _interp.call({"pack", help + ".text", "-anchor", "w", "-padx", 12, "-pady", 8});

    const std::string caption = inner + ".log_caption";
    _interp.call({"label", caption, "-text", _host.t("ai_tg_log") + ":", "-font", _host.font(9),
                  "-bg", COLORS.bg_card, "-fg", COLORS.text_muted});
    _interp.call({"pack", caption, "-anchor", "w", "-pady", tk::Word{0, 4}});
    // The log is created disabled so that the user cannot type in it. Tk then ignores inserts from
    // code too, which is why _ai_tg_log() enables it around each line.
    _ai_tg_log_widget = inner + ".log";
    _interp.call({"text",
                  _ai_tg_log_widget,
                  "-height",
                  5,
                  "-font",
                  mono,
                  "-fg",
                  COLORS.text_muted,
                  "-bg",
                  COLORS.bg_input,
                  "-relief",
                  "solid",
                  "-bd",
                  1,
                  "-highlightthickness",
                  1,
                  "-highlightbackground",
                  COLORS.border,
                  "-wrap",
                  "word",
                  "-state",
                  "disabled"});
    _interp.call({"pack", _ai_tg_log_widget, "-fill", "x"});
}

// Sets flag, indicator and buttons together, so that just one of Start and Stop can be pressed.
// Call it only after the widgets are built.
void TelegramScreen::show_running(bool running) {
    _ai_tg_running = running;
    _interp.call({_ai_tg_status_indicator, "configure", "-text",
                  "\u25CF " + _host.t(running ? "ai_tg_running" : "ai_tg_stopped"), "-fg",
                  running ? COLORS.success : COLORS.error});
    _interp.call(
        {_ai_tg_start_btn->path(), "configure", "-state", running ? "disabled" : "normal"});
    _interp.call({_ai_tg_stop_btn->path(), "configure", "-state", running ? "normal" : "disabled"});
}

void TelegramScreen::_ai_tg_save_config() {
    std::string sealed;
    // Sealing comes before either write, so when it fails both stored settings keep their old
    // values.
    try {
        sealed =
            platform::SecretStore(_links.secrets_dir()).protect_secret(_ai_tg_token_var->get());
    } catch (const std::exception& error) {
        // Nothing is stored: never the token in plain text.
        _host.show_status(error.what(), "error");
        return;
    }
    // Each result is kept in its own variable, so the chat id is still written when storing the
    // token fails. One failure is enough to withhold the success message.
    const bool token_saved = _host.settings.set(core::keys::TELEGRAM_TOKEN, sealed);
    const bool chat_saved =
        _host.settings.set(core::keys::TELEGRAM_CHAT_ID, _ai_tg_chatid_var->get());
    if (token_saved && chat_saved) {
        _host.show_status(_host.t("ai_tg_saved"), "success");
    } else {
        _links.report_unsaved_settings(
            "The bot's token and chat id are kept only until the "
            "program closes.");
    }
}

// Nothing changes until the running flag, the entries and the module have all been checked, so a
// refusal leaves the screen stopped and startable.
void TelegramScreen::_ai_tg_start_bot() {
    if (_ai_tg_running) {
        return;
    }
    core::StartCheck check = core::check_start(_ai_tg_token_var->get(), _ai_tg_chatid_var->get(),
                                               _host.t("ai_tg_connected"));
    // An empty `start` means the entries were refused, and error_key then names the text to show.
    if (!check.start) {
        _host.show_status(_host.t(check.error_key), "error");
        return;
    }
    if (!_section._check_dep("telegram")) {
        _host.show_status(std::string(MODULE_MISSING), "error");
        return;
    }
    // The running state and the "starting" line come before the bot is started, so that line is
    // posted ahead of anything the run reports.
    show_running(true);
    _ai_tg_log(_host.t("ai_tg_starting"));
    // Moves the checked values out of `check` and replaces the handle of the previous run, so
    // later stops reach the new one.
    _ai_tg_loop = _bot->start(std::move(*check.start));
}

// Shows the stopped state at once, without waiting for a report from the run. Pressing Stop when
// nothing runs neither logs nor changes anything.
void TelegramScreen::_ai_tg_stop_bot() {
    if (!_ai_tg_running) {
        return;
    }
    show_running(false);
    if (_ai_tg_loop) {
        _ai_tg_loop->stop();
    }
    _ai_tg_log(_host.t("ai_tg_stopped"));
}

// Reached through the post in report_error(), so it may touch widgets directly. The run's handle
// is kept until the next start replaces it.
void TelegramScreen::_ai_tg_on_error(const std::string& /*msg*/) {
    // The bot has logged "Error: ..." itself.
    show_running(false);
}

void TelegramScreen::_ai_tg_log(const std::string& msg) {
    // The message is copied because the caller's string may be gone when the callback runs. The
    // clock is read inside the callback, so the stamp tells when the line was added to the log,
    // not when it was sent.
    post([this, msg] {
        // Before the screen is built there is no log widget, and the message is dropped.
        if (_ai_tg_log_widget.empty()) {
            return;
        }
        _interp.call({_ai_tg_log_widget, "configure", "-state", "normal"});
        _interp.call({_ai_tg_log_widget, "insert", "end", "[" + clock_text() + "] " + msg + "\n"});
        // Scrolls to the newest line, which would otherwise end up below the five visible rows.
        _interp.call({_ai_tg_log_widget, "see", "end"});
        _interp.call({_ai_tg_log_widget, "configure", "-state", "disabled"});
    });
}

void TelegramScreen::report_error(const std::string& message) {
    post([this, message] { _ai_tg_on_error(message); });
}

bool TelegramScreen::post(std::function<void()> fn) {
    // The token is checked when the callback runs, not when it is queued. Callbacks and the
    // destructor share the Tk thread, so the screen cannot go between the check and fn().
    return _poster.post([alive = _alive.watch(), fn = std::move(fn)] {
        if (alive.alive()) {
            fn();
        }
    });
}

// Edits widgets and starts a download, so it has to run on the Tk thread.
core::HandOver TelegramScreen::_ai_tg_trigger_download(const std::string& url) {
    DownloaderScreen* downloader = _links.downloader();
    // A window without a download screen gives the same answer as one whose slots are all busy.
    if (!downloader) {
        return core::HandOver::no_free_slot;
    }
    for (const auto& slot : downloader->slots) {
        if (slot->current_task) {
            continue;
        }
        // The old text is deleted first, since an insert at 0 would only put the link in front of
        // it.
        _interp.call({slot->url_entry, "delete", 0, "end"});
        _interp.call({slot->url_entry, "insert", 0, url});
        _interp.call({slot->url_entry, "configure", "-fg", COLORS.text});
        downloader->_on_url_change(*slot);
        downloader->_start_download(*slot);
        // Whether the slot now has a task tells if the download began. Only the first free slot is
        // tried: with slots busy, free, free, a refusal in the second returns `refused` and the
        // third is left untouched.
        return slot->current_task ? core::HandOver::started : core::HandOver::refused;
    }
    return core::HandOver::no_free_slot;
}

// Counts the slots that hold a task, so three slots of which two are working give 2. Without a
// download screen the result is 0.
int TelegramScreen::active_downloads() {
    int active = 0;
    if (DownloaderScreen* downloader = _links.downloader()) {
        for (const auto& slot : downloader->slots) {
            active += slot->current_task ? 1 : 0;
        }
    }
    return active;
}

// Copies the titles in the order in which the history holds them, so the result stays valid when
// the history changes later. A null history gives an empty list.
std::vector<std::optional<std::string>> TelegramScreen::history_titles() {
    std::vector<std::optional<std::string>> titles;
    if (_links.history) {
        for (const core::HistoryEntry& entry : _links.history->download_history) {
            titles.emplace_back(entry.title);
        }
    }
    return titles;
}

}  // namespace tarvelo::gui
