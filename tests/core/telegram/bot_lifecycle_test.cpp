// How a bot run starts, fails, backs off and stops, against a local HTTPS fake of the
// Bot API.
#include <gtest/gtest.h>

#include "bot_fixture.h"
#include "core/telegram/bot_texts.h"
#include "support/log.h"

namespace tarvelo::core::testing {
namespace {

using namespace std::chrono_literals;

const std::string HELP(bot_texts::HELP);

// Seconds between consecutive getUpdates, as the server saw them arrive.
std::vector<double> poll_gaps(const FakeBotApi& api) {
    // Times come from the server's clock as requests arrive, so a gap includes the round trip as
    // well as the bot's own wait. Lower bounds on a gap can therefore be tight, while upper bounds
    // need slack.
    const auto polls = api.requests("getUpdates");
    std::vector<double> gaps;
    // Starts at 1, so n polls give n - 1 gaps, and no poll or a single one gives an empty list;
    // callers check the size or use at() before reading a gap.
    for (std::size_t i = 1; i < polls.size(); ++i)
        gaps.push_back(polls[i].at - polls[i - 1].at);
    return gaps;
}

// Outer spaces are trimmed from both fields, but the chat must then be the plain spelling of a
// signed 64-bit integer: "+123" and "0123" are refused although they have a numeric value, and
// 9223372036854775808 is one past the largest. An empty error marks a row that must start;
// `allowed` is not compared in the refused rows.
TEST(BotStartCheckTest, StartNeedsATokenAndAWholeNumberChat) {
    const struct {
        const char* token;
        const char* chat;
        const char* error;
        std::int64_t allowed;
    } rows[] = {
        {" 1:abc ", "123", "", 123},
        {"1:abc", " -100123 ", "", -100123},
        {"  ", "123", "ai_tg_no_token", 0},
        {"1:abc", "", "ai_tg_no_chat_id", 0},
        {"1:abc", "+123", "ai_tg_no_chat_id", 0},
        {"1:abc", "0123", "ai_tg_no_chat_id", 0},
        {"1:abc", "abc", "ai_tg_no_chat_id", 0},
        {"1:abc", "9223372036854775808", "ai_tg_no_chat_id", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.token) + "|" + row.chat);
        const StartCheck check = check_start(row.token, row.chat, CONNECTED);
        EXPECT_EQ(check.error_key, row.error);
        // Ties the two results together: a start is present exactly when the error key is empty,
        // so a caller may test either one.
        ASSERT_EQ(check.start.has_value(), row.error[0] == '\0');
        if (check.start) {
            EXPECT_EQ(check.start->token, "1:abc");
            EXPECT_EQ(check.start->allowed_chat, row.allowed);
            EXPECT_EQ(check.start->connected_text, CONNECTED);
        }
    }
}

// A token typed with characters of an address still names one path segment.
TEST(BotTokenTest, ARejectedTokenEndsTheRunWithoutRetrying) {
    testkit::TestCa ca;
    // Put into a URL unescaped, "/../" would climb a level, "?" would begin a query and "#" a
    // fragment. The second token therefore shows that the bot escapes it.
    for (const std::string token : {"4242:wrong-secret", "4242:test-secret/../x?y#z"}) {
        SCOPED_TRACE(token);
        FakeBotApi api(ca, TOKEN);
        FakeHost host;
        BotOptions options;
        options.api.base = api.base();
        options.api.trust.ca_file = ca.ca_cert();
        TelegramBot bot(host, options);
        const auto run = bot.start({token, CHAT, CONNECTED});
        // The error is awaited first, then the end of the run. Once the run has ended it can add
        // nothing more, so the exact comparisons below also catch a second report.
        ASSERT_TRUE(host.wait_for_errors(1, 10s));
        ASSERT_TRUE(run->wait_ended(5s));
        const std::string reason = "The Bot API rejected the bot token (Unauthorized)";
        EXPECT_EQ(host.errors(), std::vector<std::string>{reason});
        EXPECT_EQ(host.log_lines(), (std::vector<std::string>{CONNECTED, "Error: " + reason}));
        ASSERT_EQ(api.requests().size(), 1u);
        // The server still reads the method as getMe, so the odd characters stayed inside the
        // token's segment and did not shift the path.
        EXPECT_EQ(api.requests()[0].method, "getMe");
        EXPECT_FALSE(api.requests()[0].token_ok);
    }
}

TEST_F(BotFixture, A404WhilePollingEndsTheRunToo) {
    // Scripted for one request. A bot that retried would get an ordinary answer and show up as a
    // second getUpdates, which the count at the end rules out.
    api.script("getUpdates", 404,
               {{"ok", false}, {"error_code", 404}, {"description", "Not Found"}});
    const auto run = start();
    ASSERT_TRUE(host.wait_for_errors(1, 10s));
    ASSERT_TRUE(run->wait_ended(5s));
    EXPECT_EQ(host.errors(),
              std::vector<std::string>{"The Bot API rejected the bot token (Not Found)"});
    EXPECT_EQ(api.requests("getUpdates").size(), 1u);
}

// The first row takes the port after the last ':' (the first one belongs to "https:"), so plain
// http aims at the same listening server. A refusal then comes from the scheme and not from a
// closed port.
TEST_F(BotFixture, OnlyAVerifiedHttpsAddressIsCalled) {
    const struct {
        const char* name;
        std::string base;
        bool trust_test_ca;
        std::string error_start;
    } rows[] = {
        {"plain http", "http://127.0.0.1:" + api.base().substr(api.base().rfind(':') + 1), true,
         "Error: The Bot API address must be an https address"},
        {"an authority not trusted", api.base(), false, "Error: Could not reach the Bot API: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A host for each row, so the two expected log lines come from this run alone.
        FakeHost local_host;
        BotOptions local = options();
        local.api.base = row.base;
        // Without the test CA the certificate has no known issuer, so the TLS handshake has to
        // fail.
        if (!row.trust_test_ca)
            local.api.trust.ca_file = std::nullopt;
        TelegramBot local_bot(local_host, local);
        const auto run = local_bot.start({TOKEN, CHAT, CONNECTED});
        ASSERT_TRUE(local_host.wait_for_errors(1, 10s));
        const auto lines = local_host.log_lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_TRUE(lines[1].starts_with(row.error_start)) << lines[1];
    }
    // The fixture's server serves both rows and recorded no request, so the token was not sent in
    // either case.
    EXPECT_EQ(api.requests().size(), 0u);
}

// Five getUpdates fail in each row and the sixth is the first that gets an ordinary answer. The
// rows differ in what fails: an error in the API's own JSON, an error status with a body that is
// no JSON, and a success status whose JSON is cut short.
TEST(BotBackoffTest, FailedPollsBackOffThenTheBotCarriesOn) {
    const struct {
        const char* name;
        std::function<void(FakeBotApi&)> script;
    } rows[] = {
        {"409 conflict",
         [](FakeBotApi& api) {
             api.script("getUpdates", 409,
                        {{"ok", false},
                         {"error_code", 409},
                         {"description", "Conflict: terminated by other getUpdates request"}},
                        5);
         }},
        {"502 with a page",
         [](FakeBotApi& api) { api.script_raw("getUpdates", 502, "<html>Bad Gateway</html>", 5); }},
        {"200 that is no JSON",
         [](FakeBotApi& api) { api.script_raw("getUpdates", 200, "{\"ok\": tru", 5); }},
    };
    testkit::TestCa ca;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeBotApi api(ca, TOKEN);
        FakeHost host;
        row.script(api);
        BotOptions options;
        options.api.base = api.base();
        options.api.trust.ca_file = ca.ca_cert();
        options.timings.first_backoff = 100ms;
        options.timings.max_backoff = 200ms;
        TelegramBot bot(host, options);
        const auto run = bot.start({TOKEN, CHAT, CONNECTED});
        ASSERT_TRUE(api.wait_for("getUpdates", 6));
        // Pushed after the failures, so an answer to it proves that polling recovered and commands
        // are handled again.
        api.push(message_update(CHAT, "/help"));
        ASSERT_TRUE(api.wait_for("sendMessage", 1));

        // 100 ms, growing by half each time, held at 200 ms (unheld: 225, 337, 506 ms).
        const auto gaps = poll_gaps(api);
        // Six polls give five gaps; the fatal check protects the index 4 used below.
        ASSERT_GE(gaps.size(), 5u);
        // Each lower bound lies 1 ms under the nominal wait of 100, 150 and 200 ms, to allow for
        // clock rounding.
        EXPECT_GE(gaps[0], 0.099);
        EXPECT_GE(gaps[1], 0.149);
        EXPECT_GE(gaps[2], 0.199);
        EXPECT_GE(gaps[4], 0.199);
        // Without the ceiling the fifth wait would be 506 ms and fail here; 450 ms still leaves
        // 250 ms of slack above the held 200 ms for a slow machine.
        EXPECT_LT(gaps[4], 0.45);
        // Passing failures stay away from the user: neither the error report nor the window's log
        // mentions them.
        EXPECT_EQ(host.errors(), std::vector<std::string>{});
        EXPECT_EQ(host.log_lines(), std::vector<std::string>{CONNECTED});
    }
}

TEST_F(BotFixture, TooManyRequestsWaitsAsLongAsAsked) {
    // Far below the one second asked for, so a gap of about a second can come from retry_after and
    // not from the bot's own backoff.
    timings.first_backoff = 50ms;
    api.script("getUpdates", 429,
               {{"ok", false},
                {"error_code", 429},
                {"description", "Too Many Requests: retry after 1"},
                {"parameters", {{"retry_after", 1}}}});
    const auto run = start();
    ASSERT_TRUE(api.wait_for("getUpdates", 2));
    EXPECT_GE(poll_gaps(api).at(0), 0.999);
    EXPECT_EQ(host.errors(), std::vector<std::string>{});
}

TEST_F(BotFixture, StopDuringGetMeEndsTheRunAtOnce) {
    api.hold("getMe", 30);
    const auto run = start();
    // Stop must find the request in flight. Without this wait it could come before getMe was sent,
    // and the count of one request below would fail.
    ASSERT_TRUE(api.wait_for("getMe", 1));
    run->stop();
    // The answer is held for 30 s, so ending within 1 s means the request was broken off and not
    // waited for.
    EXPECT_TRUE(run->wait_ended(1s));
    EXPECT_EQ(api.requests().size(), 1u);
    EXPECT_EQ(host.log_lines(), std::vector<std::string>{CONNECTED});
    EXPECT_EQ(host.errors(), std::vector<std::string>{});
}

TEST_F(BotFixture, StopDuringAHeldPollEndsAtOnceAndTheNextRunRepeatsNothing) {
    auto run = start();
    api.push(message_update(CHAT, "/help"));
    ASSERT_TRUE(api.wait_for("sendMessage", 1));
    // The offset is the last update id plus one. One update leads to 101 here and three lead to
    // 103 in the next test, so the fake numbers updates from 100.
    ASSERT_TRUE(api.wait_for_offset(101));  // the poll held after the answer
    run->stop();
    EXPECT_TRUE(run->wait_ended(1s));
    // The held poll carried the offset: no further request was needed.
    EXPECT_EQ(api.requests().back().method, "getUpdates");
    EXPECT_EQ(api.requests().back().body["offset"], 101);

    // The same server serves the second run. Had the first left /help unconfirmed, it would be
    // fetched again and HELP would stand twice among the sent texts.
    run = start();
    api.push(message_update(CHAT, "/status"));
    EXPECT_EQ(sent_texts(2), (std::vector<std::string>{HELP, bot_texts::status_reply(0)}));
    EXPECT_EQ(api.overlaps(), 0);
}

// Commands taken but not yet run when Stop comes are never run, and one last getUpdates
// confirms them so the next start does not fetch them again.
TEST_F(BotFixture, StopWhileACommandWaitsForTheWindowRunsNothingMore) {
    const auto later = unix_now() + 5;  // taken as sent after the start
    api.push(message_update(CHAT, "/status", later));
    api.push(message_update(CHAT, "/download https://x/1", later));
    api.push(message_update(CHAT, "/list", later));
    // Busy before the start, so the question raised by /status stays queued and the two later
    // commands wait behind it.
    host.set_busy(true);
    const auto run = start();
    // Counts posts as they are queued, not as they run, so it returns although the window is still
    // busy.
    ASSERT_TRUE(host.wait_for_posts(1, 10s));  // /status asks the window
    run->stop();
    EXPECT_TRUE(run->wait_ended(1s));
    host.set_busy(false);
    // Lets the left-over post run before the counts are read. Otherwise zero questions could just
    // mean that it had not had its turn.
    ASSERT_TRUE(host.sync());

    EXPECT_EQ(host.questions(), 0);  // the question came too late and was dropped
    EXPECT_EQ(host.handed_over(), std::vector<std::string>{});
    EXPECT_EQ(api.requests("sendMessage").size(), 0u);
    EXPECT_EQ(host.log_lines(), std::vector<std::string>{CONNECTED});
    const auto last = api.requests().back();
    EXPECT_EQ(last.method, "getUpdates");
    // 103 is 100 plus the three updates, so all of them are confirmed though none ran. A timeout
    // of 0 asks the server to answer at once, which keeps Stop quick.
    EXPECT_EQ(last.body, (json{{"offset", 103}, {"timeout", 0}}));
}

TEST_F(BotFixture, AWindowThatDoesNotAnswerInTimeIsLoggedAndTheBotGoesOn) {
    timings.host_answer_limit = 300ms;
    host.set_busy(true);
    const auto run = start();
    api.push(message_update(CHAT, "/status"));
    api.push(message_update(CHAT, "/help"));
    // The window is still busy when this message arrives, so /help is answered without it, and
    // only after /status has used up its 300 ms.
    ASSERT_TRUE(api.wait_for("sendMessage", 1));
    host.set_busy(false);
    ASSERT_TRUE(host.sync());
    EXPECT_EQ(host.log_lines(),
              (std::vector<std::string>{CONNECTED, "The program did not answer in time: /status"}));
    EXPECT_EQ(sent_texts(1), std::vector<std::string>{HELP});
    // The late post did run during sync(), yet it asked nothing: a question whose time is up is
    // dropped when its turn comes.
    EXPECT_EQ(host.questions(), 0);
}

// Each Start stops the run before it and polls only once that one has ended.
TEST_F(BotFixture, RestartsNeverPollTwice) {
    auto first = start();
    ASSERT_TRUE(api.wait_for("getUpdates", 1));
    auto second = start();  // stops the first, which is holding a poll
    auto third = start();   // stops the second, perhaps before it began
    EXPECT_TRUE(first->wait_ended(1s));
    EXPECT_TRUE(second->wait_ended(1s));
    api.push(message_update(CHAT, "/help"));
    EXPECT_EQ(sent_texts(1), std::vector<std::string>{HELP});
    // Only the newest run survives the restarts, and it alone answered, as the single sendMessage
    // below confirms.
    EXPECT_FALSE(third->ended());
    EXPECT_EQ(api.overlaps(), 0);
    EXPECT_EQ(api.requests("sendMessage").size(), 1u);
}

TEST_F(BotFixture, TheTokenReachesNoLogNoErrorAndNoStream) {
    std::vector<std::string> program_log;
    // The sink writes to the local program_log, so it must be taken out again before the test's
    // variables go.
    support::set_log_sink([&](std::string_view line) { program_log.emplace_back(line); });
    ::testing::internal::CaptureStderr();
    // A server that quotes the address back, token and all.
    const std::string quoting = "Conflict: /bot" + TOKEN + "/getUpdates is polled elsewhere";
    timings.first_backoff = 10ms;
    api.script("getUpdates", 409, {{"ok", false}, {"error_code", 409}, {"description", quoting}});
    api.script("sendMessage", 400,
               {{"ok", false}, {"error_code", 400}, {"description", "Bad Request: " + TOKEN}});
    api.script("getUpdates", 401,
               {{"ok", false}, {"error_code", 401}, {"description", "Unauthorized: " + TOKEN}});
    // Taken by the second poll; its answer fails; the third poll ends the run.
    api.push(message_update(CHAT, "/help", unix_now() + 5));
    const auto run = start();
    ASSERT_TRUE(host.wait_for_errors(1, 10s));
    ASSERT_TRUE(run->wait_ended(5s));
    // Written after the run has ended and by a logger unrelated to the bot: the masking belongs to
    // the log itself and does not depend on a bot running.
    support::Logger("test").info("the token " + TOKEN + " in any module's line");
    const std::string err = ::testing::internal::GetCapturedStderr();
    support::set_log_sink({});

    // The part after the colon is the secret one. Searching for it alone also finds a leak in
    // which the token's front part was cut off or masked.
    const std::string secret = TOKEN.substr(TOKEN.find(':') + 1);
    std::vector<std::string> texts = program_log;
    for (const auto& line : host.log_lines())
        texts.push_back(line);
    for (const auto& line : host.errors())
        texts.push_back(line);
    texts.push_back(err);
    // Guards against an empty pass: with nothing logged, the search below would succeed without
    // having checked a line.
    ASSERT_GE(program_log.size(), 3u);  // the 409, the lost answer, the end
    for (const auto& text : texts) {
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
    // The placeholder shows that the server's text was passed on with the token replaced, not
    // dropped as a whole.
    EXPECT_NE(host.errors().at(0).find("<token>"), std::string::npos);
}

}  // namespace
}  // namespace tarvelo::core::testing
