/*
 * Checks how a raw update from the Bot API becomes a command, and which chat ids a user may type.
 * Two helpers build updates as JSON, so a row can bend one detail at a time: the key that holds
 * the message, the entity's offset or its length. parse_command is expected to answer every
 * unsuitable update with an empty optional, whatever its shape, while split_words and
 * parse_chat_id are tried directly on text.
 */
#include "core/telegram/commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarvelo::core {
namespace {

using nlohmann::json;

// `kind` becomes the key around the message, so the same content can pose as an edit or a channel
// post, which must not run a command.
json message(const std::string& text, json entities, const char* kind = "message") {
    return {{kind,
             {{"message_id", 9},
              {"date", 1700000000},
              {"chat", {{"id", -1001234567890}, {"type", "supergroup"}}},
              {"text", text},
              {"entities", std::move(entities)}}}};
}

// Both numbers count UTF-16 units, and the length includes the slash and any "@name": 7 for
// "/status", 15 for "/status@testbot".
json command_entity(std::size_t length, std::size_t offset = 0) {
    return json::array({{{"type", "bot_command"}, {"offset", offset}, {"length", length}}});
}

// The entity decides, not the text: "/status" without one is no command, nor is one that starts
// past offset 0. "/stätus" has 7 units but 8 bytes, so its entity fits and the letter is what
// fails. The long name has 33 letters, one more than Telegram allows, plus the slash.
TEST(CommandsTest, RecognisesCommandsForThisBotOnly) {
    const struct {
        const char* name;
        json update;
        std::optional<std::string> command;
    } rows[] = {
        {"plain", message("/status", command_entity(7)), "status"},
        {"any case", message("/STATUS", command_entity(7)), "status"},
        {"this bot, any case", message("/status@testbot", command_entity(15)), "status"},
        {"another bot", message("/status@OtherBot", command_entity(16)), std::nullopt},
        {"mid-text", message("hi /status", command_entity(7, 3)), std::nullopt},
        {"no entity", message("/status", json::array()), std::nullopt},
        {"first entity not a command",
         message("/status", json::array({{{"type", "url"}, {"offset", 0}, {"length", 7}}})),
         std::nullopt},
        {"edited", message("/status", command_entity(7), "edited_message"), std::nullopt},
        {"channel post", message("/status", command_entity(7), "channel_post"), std::nullopt},
        {"photo with a caption",
         json{{"message",
               {{"message_id", 9},
                {"date", 1},
                {"chat", {{"id", 5}}},
                {"caption", "/status"},
                {"caption_entities", command_entity(7)}}}},
         std::nullopt},
        {"name too long", message("/" + std::string(33, 'a'), command_entity(34)), std::nullopt},
        {"not a name", message("/stätus", command_entity(7)), std::nullopt},
        {"length past the text", message("/status", command_entity(20)), std::nullopt},
        {"chat id not a number",
         json{{"message",
               {{"message_id", 9},
                {"date", 1},
                {"chat", {{"id", "5"}}},
                {"text", "/status"},
                {"entities", command_entity(7)}}}},
         std::nullopt},
        {"not an object", json::array({1, 2}), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto command = parse_command(row.update, "TestBot");
        // Comparing optionals covers both directions: a refused row that parses fails just as a
        // good row that does not.
        EXPECT_EQ(command ? std::optional(command->name) : std::nullopt, row.command);
    }
}

TEST(CommandsTest, ReadsTheChatTheMessageAndTheArguments) {
    // 17 units cover "/Download@TestBot" (9 + 8). The rest is split at runs of white space, among
    // them a line break, a no-break space and an ideographic space; neither the runs nor the
    // trailing space yield an empty argument.
    const auto command = parse_command(
        message("/Download@TestBot   https://x/1\n\u00a0second\u3000third ", command_entity(17)),
        "TestBot");
    ASSERT_TRUE(command);
    EXPECT_EQ(*command, (BotCommand{.name = "download",
                                    .args = {"https://x/1", "second", "third"},
                                    .chat_id = -1001234567890,
                                    .message_id = 9,
                                    .date = 1700000000}));
}

// Entity lengths count UTF-16 units: a character outside the BMP counts two.
TEST(CommandsTest, EntityLengthsCountUtf16Units) {
    const auto command = parse_command(message("/help", command_entity(5)), "TestBot");
    ASSERT_TRUE(command);
    EXPECT_TRUE(command->args.empty());
    // "/h🤖" is four units, so a length of 3 ends between the two halves of the robot. Such an
    // entity is refused, not rounded to a whole character.
    EXPECT_FALSE(parse_command(message("/h🤖 x", command_entity(3)), "TestBot"));
    EXPECT_EQ(split_words("/x 🤖 a\tb"), (std::vector<std::string>{"/x", "🤖", "a", "b"}));
}

// Canonical means one spelling for each number, apart from outer spaces: no plus sign, no leading
// zero, no "-0". Both ends of the range are accepted, and the value one step beyond either end is
// refused, not wrapped or clamped.
TEST(CommandsTest, AnAllowedChatIsACanonicalSigned64BitInteger) {
    const struct {
        const char* typed;
        std::optional<std::int64_t> chat;
    } rows[] = {
        {"123", 123},
        {"-100123", -100123},
        {" 42 ", 42},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"", std::nullopt},
        {"+123", std::nullopt},
        {"0123", std::nullopt},
        {"-0", std::nullopt},
        {"-", std::nullopt},
        {"abc", std::nullopt},
        {"12 3", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        EXPECT_EQ(parse_chat_id(row.typed), row.chat);
    }
}

}  // namespace
}  // namespace tarvelo::core
