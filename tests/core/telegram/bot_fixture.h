#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/telegram/bot.h"
#include "fake_bot_api.h"
#include "fake_host.h"
#include "testkit/test_ca.h"

namespace tarvelo::core::testing {

// Shorter than a real token, so only the bot's own redactor can hide it.
inline const std::string TOKEN = "4242:test-secret";
inline constexpr std::int64_t CHAT = 555;
inline constexpr std::int64_t OTHER_CHAT = -100777;
inline const std::string CONNECTED = "Bot connected and listening.";

// A fake Bot API trusted through a test authority, a fake window, and the bot between.
class BotFixture : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ca = std::make_unique<testkit::TestCa>(); }
    static void TearDownTestSuite() { ca.reset(); }

    BotOptions options() const {
        BotOptions options;
        options.api.base = api.base();
        options.api.trust.ca_file = ca->ca_cert();
        options.timings = timings;
        return options;
    }
    // Made on first use, so a test may change `timings` before.
    TelegramBot& bot() {
        if (!_bot)
            _bot = std::make_unique<TelegramBot>(host, options());
        return *_bot;
    }
    std::shared_ptr<BotRun> start(const std::string& token = TOKEN) {
        return bot().start({.token = token, .allowed_chat = CHAT, .connected_text = CONNECTED});
    }

    // The texts of the messages sent, once there are `count` of them.
    std::vector<std::string> sent_texts(std::size_t count) {
        EXPECT_TRUE(api.wait_for("sendMessage", count));
        std::vector<std::string> texts;
        for (const auto& request : api.requests("sendMessage"))
            texts.push_back(request.body.value("text", ""));
        return texts;
    }

    static inline std::unique_ptr<testkit::TestCa> ca;
    FakeBotApi api{*ca, TOKEN};
    FakeHost host;
    BotTimings timings;

  private:
    std::unique_ptr<TelegramBot> _bot;
};

}  // namespace tarvelo::core::testing
