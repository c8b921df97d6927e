// The bot's commands against a local HTTPS fake of the Bot API.
#include <gtest/gtest.h>

#include "bot_fixture.h"
#include "core/telegram/bot_texts.h"

namespace tarvelo::core::testing {
namespace {

using Titles = std::vector<std::optional<std::string>>;
using namespace std::chrono_literals;

TEST_F(BotFixture, AnswersEachCommandInItsChatAndConfirmsOffsets) {
    host.active = 2;
    host.titles = {"first", "second"};
    const auto run = start();
    ASSERT_TRUE(api.wait_for("getUpdates", 1));
    // The message ids run from 11 to 15 in push order, so the reply at index i must point to
    // message 11 + i.
    api.push(message_update(CHAT, "/start", unix_now(), 11));
    api.push(message_update(CHAT, "/help", unix_now(), 12));
    // The link ends at the first space. The second word must appear neither in the reply nor in
    // what the host is handed.
    api.push(message_update(CHAT, "/download https://example.com/v second-word", unix_now(), 13));
    api.push(message_update(CHAT, "/status", unix_now(), 14));
    api.push(message_update(CHAT, "/list", unix_now(), 15));

    const std::string help(bot_texts::HELP);
    EXPECT_EQ(sent_texts(5),
              (std::vector<std::string>{
                  help, help, "⬇️ Starting download: https://example.com/v",
                  "📊 Active downloads: 2", "📋 Last 2 downloads:\n• second\n• first"}));
    const auto sent = api.requests("sendMessage");
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].body["chat_id"], CHAT);
        EXPECT_EQ(sent[i].body["reply_parameters"]["message_id"], 11 + static_cast<int>(i));
        EXPECT_EQ(sent[i].body["reply_parameters"]["allow_sending_without_reply"], true);
        // Without a parse mode the text is shown as it stands, so characters in a title or link
        // are not taken as markup.
        EXPECT_FALSE(sent[i].body.contains("parse_mode"));
    }
    // Of the five commands just the download leaves log lines, one for the request and one for the
    // start.
    EXPECT_EQ(host.log_lines(),
              (std::vector<std::string>{CONNECTED, "Download request: https://example.com/v",
                                        "Download started: https://example.com/v"}));
    EXPECT_EQ(host.handed_over(), std::vector<std::string>{"https://example.com/v"});

    // getMe and deleteWebhook first, then long polls: JSON posts, the first without an
    // offset, each later one confirming everything taken before it.
    ASSERT_TRUE(api.wait_for_offset(105));  // ids 100 to 104 were taken
    const auto all = api.requests();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0].method, "getMe");
    EXPECT_EQ(all[1].method, "deleteWebhook");
    // Long polling does not work while a webhook is set, so it is removed first. False keeps the
    // waiting updates, leaving it to the bot to decide which are too old.
    EXPECT_EQ(all[1].body, (json{{"drop_pending_updates", false}}));
    for (const auto& request : all) {
        EXPECT_TRUE(request.token_ok);
        EXPECT_EQ(request.content_type, "application/json");
    }
    const auto polls = api.requests("getUpdates");
    // The first poll has nothing to confirm yet. After that the offset is the last taken id plus
    // one, so 104 gives 105.
    EXPECT_FALSE(polls.front().body.contains("offset"));
    for (const auto& poll : polls) {
        EXPECT_EQ(poll.body["timeout"], 30);
        EXPECT_EQ(poll.body["allowed_updates"], json::array({"message"}));
    }
    EXPECT_EQ(host.errors(), std::vector<std::string>{});
    EXPECT_FALSE(run->ended());
}

TEST_F(BotFixture, OnlyCommandsForThisBotAreAnswered) {
    const auto run = start();
    // A command addressed to this bot by name and one in capitals are both answered. The one
    // naming another bot is ignored.
    api.push(message_update(CHAT, "/status@TestBot"));
    api.push(message_update(CHAT, "/STATUS"));
    api.push(message_update(CHAT, "/status@OtherBot"));
    json mid_text = message_update(CHAT, "hi /status");
    // The entity marks a genuine command, seven units long from offset 3, but it does not open the
    // text, so it gets no answer.
    mid_text["message"]["entities"] =
        json::array({{{"type", "bot_command"}, {"offset", 3}, {"length", 7}}});
    api.push(mid_text);
    // Here the command opens a photo's caption and the message has no text field. It is ignored as
    // well.
    api.push({{"message",
               {{"message_id", 3},
                {"date", unix_now()},
                {"chat", {{"id", CHAT}, {"type", "private"}}},
                {"photo", json::array({{{"file_id", "x"}, {"width", 1}, {"height", 1}}})},
                {"caption", "/status"},
                {"caption_entities",
                 json::array({{{"type", "bot_command"}, {"offset", 0}, {"length", 7}}})}}}});
    json edited = message_update(CHAT, "/status");
    // Moves the message under the key used for edits, so changing an old message into a command
    // does not run it.
    edited["edited_message"] = edited["message"];
    edited.erase("message");
    api.push(edited);
    api.push(message_update(CHAT, "/unknown"));
    api.push(message_update(CHAT, "just text"));
    api.push(message_update(CHAT, "/help"));  // answered last: everything before is done

    // With no download active the reply is the one for zero, expected twice for the two accepted
    // forms.
    const std::string status = bot_texts::status_reply(0);
    EXPECT_EQ(sent_texts(3),
              (std::vector<std::string>{status, status, std::string(bot_texts::HELP)}));
    EXPECT_EQ(api.requests("sendMessage").size(), 3u);
    EXPECT_EQ(host.log_lines(), std::vector<std::string>{CONNECTED});
}

TEST_F(BotFixture, AnotherChatGetsHelpOnlyAndLeavesNoTrace) {
    const auto run = start();
    for (const char* text : {"/download https://x/1", "/download", "/status", "/list"})
        api.push(message_update(OTHER_CHAT, text));
    api.push(message_update(OTHER_CHAT, "/help"));
    api.push(message_update(CHAT, "/help"));

    // The four other commands from the foreign chat get no reply at all, not even a refusal. The
    // two help texts answer its /help and the one from the allowed chat, in that order.
    EXPECT_EQ(sent_texts(2), std::vector<std::string>(2, std::string(bot_texts::HELP)));
    const auto sent = api.requests("sendMessage");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].body["chat_id"], OTHER_CHAT);
    EXPECT_EQ(sent[1].body["chat_id"], CHAT);
    EXPECT_EQ(host.log_lines(), std::vector<std::string>{CONNECTED});
    EXPECT_EQ(host.posted(), 0);  // the window was never asked
}

TEST_F(BotFixture, TheChatHearsWhatTheHandOverDid) {
    const auto run = start();
    host.hand_over_answer = HandOver::no_free_slot;
    api.push(message_update(CHAT, "/download https://x/busy"));
    // Waits for the first reply before the host's answer is changed; otherwise the first command
    // might already meet the second answer.
    sent_texts(1);
    host.hand_over_answer = HandOver::refused;
    api.push(message_update(CHAT, "/download not-a-link"));
    sent_texts(2);
    // Without a link the usage text comes back straight away: nothing is handed to the host and
    // nothing is logged.
    api.push(message_update(CHAT, "/download"));

    EXPECT_EQ(sent_texts(3),
              (std::vector<std::string>{"No free download slots available.",
                                        "Download refused: not-a-link", "Usage: /download <URL>"}));
    EXPECT_EQ(
        host.log_lines(),
        (std::vector<std::string>{CONNECTED, "Download request: https://x/busy",
                                  "No free download slots available.",
                                  "Download request: not-a-link", "Download refused: not-a-link"}));
    // A link is handed over even when it is then turned down, and the text that is no link goes
    // through unchanged. The host decides, not the bot.
    EXPECT_EQ(host.handed_over(), (std::vector<std::string>{"https://x/busy", "not-a-link"}));
}

TEST_F(BotFixture, ListNamesTheNewestFiveNewestFirst) {
    const auto run = start();
    const struct {
        Titles titles;
        std::string answer;
    } rows[] = {
        {{}, "No recent downloads."},
        {{"Only"}, "📋 Last 1 downloads:\n• Only"},
        {{"t1", "t2", "t3", "", "t5", std::nullopt, "t7"},
         "📋 Last 5 downloads:\n• t7\n• Unknown\n• t5\n• \n• t3"},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        host.titles = rows[i].titles;
        api.push(message_update(CHAT, "/list"));
        // Replies add up over the rows, so row i waits for i + 1 messages and looks at the last.
        // That wait also keeps the next change of titles from touching this answer.
        EXPECT_EQ(sent_texts(i + 1).back(), rows[i].answer);
    }
}

// An answer past the Bot API's 4096 units goes as several messages, cut at line ends (a
// line longer than the limit between characters), paced, each one a reply to the command.
TEST_F(BotFixture, ALongListGoesAsSeveralPacedMessages) {
    timings.piece_interval = 300ms;
    std::string wide;
    // Repeated 500 times this makes 1500 units but 3000 bytes. Two such lines fit into 4096 units
    // although they pass 4096 bytes, so a limit counted in bytes would cut in the wrong place.
    for (int i = 0; i < 500; ++i)
        wide += "\u00E9\U0001F600";  // three UTF-16 units, six bytes
    const std::string huge(5000, 'x');
    // The oldest title is the huge one, so it comes last in the answer, after the four wide ones.
    host.titles = {huge, "1" + wide, "2" + wide, "3" + wide, "4" + wide};
    const auto run = start();
    api.push(message_update(CHAT, "/list", unix_now(), 21));

    const std::string line_of_huge = "\u2022 " + huge;
    const Titles listed = {"4" + wide, "3" + wide, "2" + wide, "1" + wide};
    // The heading and two wide lines come to a little over 3000 units and a third line would pass
    // the limit, so the next two form their own message. The huge line has 5002 units and is split
    // after 4096. Its bullet takes three bytes for one unit, which makes that cut byte 4098.
    EXPECT_EQ(sent_texts(4),
              (std::vector<std::string>{
                  "\U0001F4CB Last 5 downloads:\n\u2022 " + *listed[0] + "\n\u2022 " + *listed[1],
                  "\u2022 " + *listed[2] + "\n\u2022 " + *listed[3], line_of_huge.substr(0, 4098),
                  line_of_huge.substr(4098)}));
    const auto sent = api.requests("sendMessage");
    ASSERT_EQ(sent.size(), 4u);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].body["reply_parameters"]["message_id"], 21);
        if (i > 0) {
            // The times are in seconds, so 0.3 is the 300 ms interval set above. It is a lower
            // bound, and a slow machine cannot break it.
            EXPECT_GE(sent[i].at - sent[i - 1].at, 0.3);
        }
    }
}

// Commands sent while no bot ran are confirmed but not run, so a start never replays
// old downloads.
TEST_F(BotFixture, CommandsFromBeforeTheStartAreDropped) {
    // Both old messages are queued before the bot starts, one an hour old and one 100 seconds old,
    // so its first poll can already fetch them.
    api.push(message_update(CHAT, "/download https://x/old", unix_now() - 3600));
    api.push(message_update(CHAT, "/status", unix_now() - 100));
    const auto run = start();
    api.push(message_update(CHAT, "/help"));

    EXPECT_EQ(sent_texts(1), std::vector<std::string>{std::string(bot_texts::HELP)});
    EXPECT_EQ(host.handed_over(), std::vector<std::string>{});
    // The old /status was not merely left unanswered; the host was not even asked for the number
    // of downloads.
    EXPECT_EQ(host.questions(), 0);
    // The three updates have ids 100 to 102, so offset 103 confirms the dropped ones too and they
    // are not delivered again.
    EXPECT_TRUE(api.wait_for_offset(103));
}

}  // namespace
}  // namespace tarvelo::core::testing
