/*
 * Tests the Telegram bot screen from its form and buttons to the messages it sends, with a local
 * fake of the Bot API on one side and the base fixture's download screen on the other. make() puts
 * the bot in place of the telegram probe, and start() fills the form and clicks Start. A test then
 * pushes a message into the fake, and reply() keeps the window running until the answer has
 * arrived. The bot's log and state change through the window's event loop too, so tests wait with
 * pump_until or drain the posts before reading them.
 */
#include "gui/ai_tools/telegram/telegram_screen.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <regex>

#include "core/telegram/fake_bot_api.h"
#include "gui/ai_tools/ai_tools_fixture.h"
#include "platform/secrets.h"

namespace tarvelo::gui::testing {
namespace {

using core::testing::FakeBotApi;
using core::testing::message_update;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string TOKEN = "123456:AAE-secret-part_of-the-token";
// The token's part after the colon. Tests search for this piece, so they also catch a leak that
// drops the number in front.
const std::string SECRET = "AAE-secret-part_of-the-token";
// The same chat as the "555" that start() enters by default, so the bot takes the messages pushed
// from it as its own.
constexpr std::int64_t CHAT = 555;
const std::string LINK = "https://www.youtube.com/watch?v=tg1";
const std::string MODULE_MISSING =
    "The Telegram module was not found. Please reinstall the application.";

// The bot screen in an AI tools section of its own window, beside a real download
// screen (fake yt-dlp), against a local HTTPS fake of the Bot API.
class TelegramScreenTest : public DownloaderTest {
  protected:
    // Made once for the suite and shared by its tests; the fake's certificate and the trust given
    // to the bot both come from it.
    static void SetUpTestSuite() { ca = std::make_unique<testkit::TestCa>(); }
    static void TearDownTestSuite() { ca.reset(); }

    // The bot's links refer to members of this fixture, so the section has to go before they do.
    ~TelegramScreenTest() override { section.reset(); }

    void make(AiServices services = {}) {
        // A test may call make() again to act out a restart; the old section and its bot are gone
        // before the new ones are made.
        section.reset();
        auto rows = probe_rows(probe_log);
        // Index 3 is the telegram row of probe_rows.
        rows[3].factory = [this](AiToolsScreen& s) -> std::unique_ptr<Screen> {
            TelegramLinks links;
            // Looks the download screen up when asked, so no pointer is stored in the links.
            links.downloader = [this] { return screen.get(); };
            links.history = &history;
            links.report_unsaved_settings = [this](std::string_view consequence) {
                // Copies the text, as the view is only sure to be valid during the call.
                unsaved.emplace_back(consequence);
            };
            links.secrets_dir = [this] { return data_dir(); };
            // The address is settled here: a fake started after make() would not be found by this
            // bot.
            links.options.api.base = _api ? _api->base() : "https://127.0.0.1:1";
            // Lets the bot accept the certificate of the local fake, which no public authority has
            // signed.
            links.options.api.trust.ca_file = ca->ca_cert();
            return std::make_unique<TelegramScreen>(s, std::move(links));
        };
        // The window outlives a section, and creating it twice would be a Tk error, so a second
        // make() packs into the one already there.
        if (!interp.call_bool({"winfo", "exists", ".ai"})) {
            interp.call({"toplevel", ".ai", "-bg", COLORS.bg});
            interp.call({"wm", "geometry", ".ai", "980x720+0+0"});
        }
        section = std::make_unique<AiToolsScreen>(host, std::move(services), std::move(rows));
        interp.call({"pack", section->build(".ai"), "-fill", "both", "-expand", 1});
        section->shown();
        section->_ai_show_subtool("telegram");
        tk::pump_idle(interp);
        // Owned by the section, so it is stale after a reset until the next make().
        bot = section->sub_tool<TelegramScreen>("telegram");
        ASSERT_NE(bot, nullptr);
    }
    std::filesystem::path data_dir() { return home / "data" / "TarveloPro"; }

    void enter(const std::string& token, const std::string& chat) {
        bot->_ai_tg_token_var->set(token);
        bot->_ai_tg_chatid_var->set(chat);
    }
    void start(const std::string& token = TOKEN, const std::string& chat = "555") {
        enter(token, chat);
        click(bot->_ai_tg_start_btn->path());
    }
    // Started and polling.
    void start_polling() {
        start();
        // The first getUpdates request shows that the bot got past its start and is asking for
        // messages.
        ASSERT_TRUE(api().wait_for("getUpdates", 1));
    }

    // Tk keeps a newline of its own at the end of a text widget; "end-1c" leaves it out.
    std::string log_text() { return interp.call({bot->_ai_tg_log_widget, "get", "1.0", "end-1c"}); }
    // The log's lines without their "[HH:MM:SS] " stamps, which must all be there.
    std::vector<std::string> log_lines() {
        static const std::regex stamp(R"(^\[\d\d:\d\d:\d\d\] )");
        std::vector<std::string> lines;
        for (const std::string& line : testkit::split_ended(log_text(), '\n')) {
            EXPECT_TRUE(std::regex_search(line, stamp)) << line;
            lines.push_back(std::regex_replace(line, stamp, ""));
        }
        return lines;
    }
    bool logged(const std::string& line) {
        const auto lines = log_lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Stopped or running, as the indicator and the two buttons show it.
    void expect_state(bool running) {
        // The flag, the indicator and both buttons have to agree; exactly one of the two buttons
        // is enabled in either state.
        EXPECT_EQ(bot->_ai_tg_running, running);
        EXPECT_EQ(cget(bot->_ai_tg_status_indicator, "-text"),
                  running ? "\u25CF En ejecuci\u00F3n" : "\u25CF Detenido");
        EXPECT_EQ(cget(bot->_ai_tg_status_indicator, "-fg"),
                  running ? COLORS.success : COLORS.error);
        EXPECT_EQ(cget(bot->_ai_tg_start_btn->path(), "-state"), running ? "disabled" : "normal");
        EXPECT_EQ(cget(bot->_ai_tg_stop_btn->path(), "-state"), running ? "normal" : "disabled");
    }

    std::vector<std::string> sent_texts(std::size_t count) {
        EXPECT_TRUE(api().wait_for("sendMessage", count));
        std::vector<std::string> texts;
        for (const auto& request : api().requests("sendMessage")) {
            texts.push_back(request.body.value("text", ""));
        }
        return texts;
    }
    // Waits for the bot's reply to the command just pushed, with the window answering.
    std::string reply(std::size_t count) {
        // Pumps the window while it waits, because commands such as /download make use of the
        // download screen, which belongs to this thread.
        EXPECT_TRUE(pump_until([&] { return api().requests("sendMessage").size() >= count; }));
        // The count covers the replies since the fake started, not those to one command: reply(3)
        // returns the third message, at index 2.
        return sent_texts(count).at(count - 1);
    }

    static inline std::unique_ptr<testkit::TestCa> ca;
    // Started by the tests that talk to it, before make(): it takes seconds to start.
    FakeBotApi& api() {
        if (!_api) {
            _api = std::make_unique<FakeBotApi>(*ca, TOKEN);
        }
        return *_api;
    }
    std::unique_ptr<FakeBotApi> _api;
    std::vector<std::string> probe_log;
    std::vector<std::string> unsaved;
    std::unique_ptr<AiToolsScreen> section;
    TelegramScreen* bot = nullptr;
};

TEST_F(TelegramScreenTest, AFreshScreenIsStoppedAndShowsTheStoredValues) {
    // Sealed with the store in the same folder that the screen is given, so the screen can open it
    // again.
    settings.set("telegram_token", platform::SecretStore(data_dir()).protect_secret(TOKEN));
    settings.set("telegram_chat_id", " 555 ");
    make();
    EXPECT_EQ(bot->_ai_tg_token_var->get(), TOKEN);
    EXPECT_EQ(cget(section->_ai_sub_frames().at("telegram") + ".inner.token", "-show"), "*");
    // The stored chat id is shown as it is, with its spaces.
    EXPECT_EQ(bot->_ai_tg_chatid_var->get(), " 555 ");
    expect_state(false);
    EXPECT_EQ(log_text(), "");
    EXPECT_EQ(cget(bot->_ai_tg_log_widget, "-state"), "disabled");

    // What the store did not seal itself shows as an empty entry.
    for (const std::string& stored : {TOKEN, std::string("bm90IG91cnM="), std::string("%%%")}) {
        SCOPED_TRACE(stored);
        settings.set("telegram_token", stored);
        make();
        EXPECT_EQ(bot->_ai_tg_token_var->get(), "");
    }
}

TEST_F(TelegramScreenTest, AFailedStartSaysWhyAndLogsNothing) {
    make();
    struct Refusal {
        std::string token, chat, message;
    };
    const std::string no_token = "Ingresa el token del bot primero.";
    const std::string no_chat = translator.t("ai_tg_no_chat_id");
    // The token cases come first, with a valid chat id. The ids after them fail for a plus sign, a
    // leading zero, letters, and a number one above the largest signed 64-bit value,
    // 9223372036854775807.
    const Refusal refusals[] = {
        {"", "555", no_token},
        {"  \t", "555", no_token},
        {TOKEN, "", no_chat},
        {TOKEN, "+123", no_chat},
        {TOKEN, "0123", no_chat},
        {TOKEN, "abc", no_chat},
        {TOKEN, "9223372036854775808", no_chat},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.token + "|" + refusal.chat);
        // Cleared in each round, since several cases expect the same message and an old one would
        // let the next case pass.
        status = {};
        start(refusal.token, refusal.chat);
        drain_posts();
        EXPECT_EQ(status, (std::pair<std::string, std::string>{refusal.message, "error"}));
        expect_state(false);
        EXPECT_EQ(log_text(), "");
    }
    AiServices without;
    // Token and chat id are valid in this part, so the failed module check is the one thing that
    // can refuse the start.
    without.probes["telegram"] = [] { return false; };
    make(without);
    start();
    drain_posts();
    EXPECT_EQ(status, (std::pair<std::string, std::string>{MODULE_MISSING, "error"}));
    expect_state(false);
    EXPECT_EQ(log_text(), "");
    EXPECT_EQ(bot->_ai_tg_loop, nullptr);  // no bot was started
}

TEST_F(TelegramScreenTest, StartAndStopSwitchTheScreenAndLogTheirLines) {
    api();
    make();
    start_polling();
    expect_state(true);
    // The lines arrive through the event loop, so the test waits for their number before it
    // compares them.
    ASSERT_TRUE(pump_until([&] { return log_lines().size() == 2; }));
    EXPECT_THAT(log_lines(), ElementsAre("Iniciando bot...", "Bot conectado y escuchando."));
    // Counted before the stop, so that the wait after the restart asks for a further poll and is
    // not met by these.
    const auto polls = api().requests("getUpdates").size();
    bot->_ai_tg_start_bot();  // running: nothing happens
    click(bot->_ai_tg_stop_btn->path());
    expect_state(false);
    ASSERT_TRUE(pump_until([&] { return log_lines().size() == 3; }));
    EXPECT_EQ(log_lines().back(), "Detenido");
    bot->_ai_tg_stop_bot();  // stopped: nothing happens
    drain_posts();
    // Three lines still: the second start and the second stop logged nothing.
    EXPECT_EQ(log_lines().size(), 3u);

    // A new start polls again, never beside the stopped one.
    start();
    ASSERT_TRUE(api().wait_for("getUpdates", polls + 1));
    expect_state(true);
    EXPECT_EQ(api().overlaps(), 0);
}

TEST_F(TelegramScreenTest, TheLogIsReadOnlyAndShowsItsEnd) {
    make();
    for (int i = 0; i < 40; ++i) {
        bot->_ai_tg_log("line " + std::to_string(i));
    }
    ASSERT_TRUE(pump_until([&] { return log_lines().size() == 40; }));
    EXPECT_EQ(log_lines().back(), "line 39");
    tk::pump_idle(interp);
    // The second fraction of yview is the bottom of the visible part; 1.0 means that the last line
    // is in view.
    EXPECT_EQ(std::stod(interp.call_list({bot->_ai_tg_log_widget, "yview"})[1]), 1.0);
    key(bot->_ai_tg_log_widget, "<KeyPress-x>");
    // Tk ignores an insert into a disabled text widget without an error, so the text has to be
    // read to see that nothing was added.
    interp.call({bot->_ai_tg_log_widget, "insert", "end", "typed"});
    EXPECT_THAT(log_text(), Not(HasSubstr("typed")));
    EXPECT_EQ(log_lines().size(), 40u);
}

TEST_F(TelegramScreenTest, ARejectedTokenLogsTheErrorAndStopsWithoutRetrying) {
    api().script("getMe", 401,
                 {{"ok", false}, {"error_code", 401}, {"description", "Unauthorized"}});
    make();
    start();
    ASSERT_TRUE(pump_until([&] { return !bot->_ai_tg_running; }));
    expect_state(false);
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Iniciando bot...");
    EXPECT_EQ(lines[1], "Bot conectado y escuchando.");
    EXPECT_THAT(lines[2], ::testing::StartsWith("Error: "));
    // One getMe request in all: after the rejection the bot did not ask again.
    EXPECT_EQ(api().requests("getMe").size(), 1u);
}

TEST_F(TelegramScreenTest, DownloadGoesToTheDownloadScreensSlotWhenItIsFree) {
    api();
    make();
    // Holds the fake yt-dlp at its probe, so the slot stays busy for the commands that follow.
    fake_flag("hold_probe");
    start_polling();
    // The command takes the first word after /download as the link; the rest is dropped, as the
    // reply shows.
    api().push(message_update(CHAT, "/download " + LINK + " ignored"));
    EXPECT_EQ(reply(1), "\u2B07\uFE0F Starting download: " + LINK);
    ASSERT_TRUE(slot().current_task);
    EXPECT_EQ(entry_text(), LINK);
    EXPECT_EQ(cget(slot().url_entry, "-fg"), COLORS.text);
    ASSERT_TRUE(pump_until([&] { return logged("Download started: " + LINK); }));
    EXPECT_TRUE(logged("Download request: " + LINK));

    // The slot is busy now.
    api().push(message_update(CHAT, "/status"));
    EXPECT_EQ(reply(2), "\U0001F4CA Active downloads: 1");
    api().push(message_update(CHAT, "/download https://vimeo.com/2"));
    EXPECT_EQ(reply(3), "No free download slots available.");
    ASSERT_TRUE(pump_until([&] { return logged("No free download slots available."); }));

    // Lets the first download run to its end, which frees the slot and gives the history its one
    // entry.
    fake_unflag("hold_probe");
    ASSERT_TRUE(pump_until([&] { return !slot().current_task; }));
    // The refused link never reached yt-dlp, so it was not queued for later either.
    EXPECT_FALSE(fake_logged("probe https://vimeo.com/2"));
    ASSERT_EQ(history.download_history.size(), 1u);
    api().push(message_update(CHAT, "/list"));
    EXPECT_EQ(reply(4), "\U0001F4CB Last 1 downloads:\n\u2022 Test clip");

    // A link the download screen refuses is not announced as started.
    api().push(message_update(CHAT, "/download hello"));
    EXPECT_EQ(reply(5), "Download refused: hello");
    // The download screen reports the refusal in the window too, in the language of the interface,
    // while the chat gets its own reply.
    EXPECT_EQ(status, (std::pair<std::string, std::string>{"Plataforma no soportada.", "error"}));
    EXPECT_FALSE(slot().current_task);
}

// A history entry written without a title reads "Unknown"; an empty title stays empty.
TEST_F(TelegramScreenTest, ListNamesAnUntitledEntryUnknown) {
    api();
    // The first entry has no title at all and the second an empty one. The list runs from the
    // newest, at the end of the vector, so the reply shows the blank title first and "Unknown"
    // after it.
    history.download_history = {core::HistoryEntry{}, core::HistoryEntry{.title = ""}};
    make();
    start_polling();
    api().push(message_update(CHAT, "/list"));
    EXPECT_EQ(reply(1), "\U0001F4CB Last 2 downloads:\n\u2022 \n\u2022 Unknown");
}

TEST_F(TelegramScreenTest, TheTokenIsInNoLogWidgetNoStderrAndNotInSettingsJson) {
    // The fake puts the full token into its error text, so a bot that logged the description
    // unchanged would show it.
    api().script("getMe", 401,
                 {{"ok", false}, {"error_code", 401}, {"description", "Unauthorized: " + TOKEN}});
    ::testing::internal::CaptureStderr();
    make();
    enter(TOKEN, "555");
    interp.call({section->_ai_sub_frames().at("telegram") + ".inner.buttons.save", "invoke"});
    EXPECT_EQ(status,
              (std::pair<std::string, std::string>{"Configuraci\u00F3n guardada.", "success"}));
    start();
    ASSERT_TRUE(pump_until([&] { return !bot->_ai_tg_running; }));
    ASSERT_TRUE(pump_until([&] { return log_lines().size() == 3; }));
    EXPECT_THAT(log_text(), Not(HasSubstr(SECRET)));
    // The section goes before the captured output is read, so that what its shutdown prints is
    // searched as well.
    section.reset();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, Not(HasSubstr(SECRET)));

    const std::string file = testkit::read_file(settings.file());
    EXPECT_THAT(file, Not(HasSubstr(SECRET)));
    EXPECT_THAT(file, HasSubstr("\"telegram_chat_id\": \"555\""));
    // Shows that a token was stored; otherwise the search above could pass because nothing had
    // been saved.
    EXPECT_NE(settings.get_text("telegram_token", ""), "");

    // What was saved comes back at the next start.
    make();
    // The screen opens the sealed value again, so sealing loses nothing.
    EXPECT_EQ(bot->_ai_tg_token_var->get(), TOKEN);
    EXPECT_EQ(bot->_ai_tg_chatid_var->get(), "555");
}

TEST_F(TelegramScreenTest, SaveStoresNothingItCannotSealAndReportsAnUnwrittenFile) {
    make();
    enter(TOKEN, "555");
    const std::string save = section->_ai_sub_frames().at("telegram") + ".inner.buttons.save";

    // A key file that is not ours to trust: no token is stored, plain or sealed.
    std::filesystem::create_directories(data_dir());
    // 32 characters, made readable by other users with mode 0644 on the next line; the store
    // refuses to seal with such a key.
    testkit::write_file(data_dir() / "secret.key", std::string(32, 'k'));
    ::chmod((data_dir() / "secret.key").c_str(), 0644);
    interp.call({save, "invoke"});
    EXPECT_EQ(status.second, "error");
    EXPECT_THAT(status.first, HasSubstr("could not be protected"));
    EXPECT_TRUE(settings.get("telegram_token").is_null());
    // The save ended at the sealing, so the report about an unwritten file was not called.
    EXPECT_TRUE(unsaved.empty());

    // settings.json cannot be replaced: the window's report, not "Settings saved.".
    std::filesystem::remove(data_dir() / "secret.key");
    std::filesystem::remove(settings.file());
    // A folder now stands at the path of the settings file, and a file cannot be put in its place.
    std::filesystem::create_directories(settings.file());
    status = {};
    interp.call({save, "invoke"});
    EXPECT_EQ(unsaved.size(), 1u);
    EXPECT_EQ(status.first, "");
}

}  // namespace
}  // namespace tarvelo::gui::testing
