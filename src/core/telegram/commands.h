#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvelo::core {

// A command addressed to the bot, read from one update.
struct BotCommand {
    std::string name;               // lower case, without "/" and "@BotName"
    std::vector<std::string> args;  // the words after the command
    std::int64_t chat_id = 0;
    std::int64_t message_id = 0;
    std::int64_t date = 0;  // seconds since the epoch, as the Bot API dates the message

    bool operator==(const BotCommand&) const = default;
};

// The command an update carries: a new `message` (an edit never runs a command again)
// whose text begins with a bot_command entity at offset 0, named 1 to 32 of a-z, 0-9 and
// "_" in any case, with no "@name" or the bot's own `username` (any case) after it.
// nullopt for everything else, malformed updates included.
std::optional<BotCommand> parse_command(const nlohmann::json& update, std::string_view username);

// The allowed chat typed at Start: a signed 64-bit decimal integer, without "+", leading
// zeros or white space inside; white space around it is dropped. nullopt otherwise.
std::optional<std::int64_t> parse_chat_id(std::string_view text);

// `text` split at runs of white space (Unicode spaces too, as chat clients send them).
std::vector<std::string> split_words(std::string_view text);

}  // namespace tarvelo::core
