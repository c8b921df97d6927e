/*
 * Finds a bot command in the JSON of an update and reads a chat id from typed text. parse_command
 * checks the message's first entity, cuts the command out of the text, and only then collects the
 * ids and the arguments; a part that is missing or of the wrong type gives nullopt, not an
 * exception. The Bot API counts entity lengths in UTF-16 units while the text here is UTF-8, so
 * the two have to be matched first.
 */
#include "core/telegram/commands.h"

#include <charconv>

#include "support/text.h"

namespace tarvelo::core {
namespace {

using nlohmann::json;

// The pointer leads into `object` and is good only while that lives. Null stands for a missing key
// as well as for a value that is no object, so callers need a single check.
const json* member(const json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::int64_t> integer(const json* value) {
    if (!value || !value->is_number_integer())
        return std::nullopt;
    // A larger value would turn negative in the conversion below.
    if (value->is_number_unsigned() && value->get<std::uint64_t>() > INT64_MAX)
        return std::nullopt;
    return value->get<std::int64_t>();
}

// The byte length of a UTF-8 sequence from its first byte (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// The first `units` UTF-16 code units of UTF-8 `text`, as the Bot API counts entity
// lengths; nullopt when they do not end on a character.
std::optional<std::string_view> utf16_prefix(std::string_view text, std::int64_t units) {
    std::size_t at = 0;
    while (units > 0 && at < text.size()) {
        const std::size_t length = sequence_length(static_cast<unsigned char>(text[at]));
        units -= length == 4 ? 2 : 1;
        at = std::min(text.size(), at + length);
    }
    // Over "😀", 2 units take all four bytes and leave 0, but 1 unit leaves -1, as it would cut the
    // character in half. A length beyond the text leaves a rest above zero, and a negative length
    // never enters the loop; both are turned away here too.
    if (units != 0)
        return std::nullopt;
    return text.substr(0, at);
}

bool is_command_name(std::string_view name) {
    if (name.empty() || name.size() > 32)
        return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

// The code point at `at` and its byte length; a malformed byte reads as itself.
std::pair<char32_t, std::size_t> decode(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = sequence_length(lead);
    if (length == 1 || at + length > text.size())
        return {lead, 1};
    // The mask drops the length bits of the first byte. "é" is C3 A9: C3 leaves 3, and 3 * 64 +
    // 0x29 is 0xE9.
    char32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return {lead, 1};
        code = (code << 6) | (next & 0x3F);
    }
    return {code, length};
}

// White space as chat clients' text splitting knows it: ASCII and the Unicode spaces.
bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (std::size_t at = 0; at < text.size();) {
        const auto [code, length] = decode(text, at);
        if (is_space(code)) {
            // A run of spaces finds `word` empty after its first one, so no empty words come out.
            if (!word.empty())
                words.push_back(std::exchange(word, {}));
        } else {
            word.append(text.substr(at, length));
        }
        at += length;
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

std::optional<BotCommand> parse_command(const json& update, std::string_view username) {
    const json* message = member(update, "message");
    const json* text = message ? member(*message, "text") : nullptr;
    const json* entities = message ? member(*message, "entities") : nullptr;
    if (!text || !text->is_string() || !entities || !entities->is_array() || entities->empty())
        return std::nullopt;
    const json& first = entities->front();
    const json* type = member(first, "type");
    const auto offset = integer(member(first, "offset"));
    const auto length = integer(member(first, "length"));
    // An absent offset also differs from 0, so only a command at the very start of the text goes
    // on.
    if (!type || *type != "bot_command" || offset != 0 || !length)
        return std::nullopt;

    const std::string& body = text->get_ref<const std::string&>();
    const auto entity = utf16_prefix(body, *length);
    if (!entity || !entity->starts_with('/'))
        return std::nullopt;
    const std::string_view command = entity->substr(1);
    // In "/List@MyBot" the name is "list" and the rest must match the bot's username in any letter
    // case; without an "@" find gives npos and the name is everything.
    const auto at = command.find('@');
    const std::string name = support::lower_case(std::string(command.substr(0, at)));
    if (at != std::string_view::npos && support::lower_case(std::string(command.substr(at + 1))) !=
                                            support::lower_case(std::string(username))) {
        return std::nullopt;
    }
    if (!is_command_name(name))
        return std::nullopt;

    const json* chat = member(*message, "chat");
    const auto chat_id = chat ? integer(member(*chat, "id")) : std::nullopt;
    const auto message_id = integer(member(*message, "message_id"));
    const auto date = integer(member(*message, "date"));
    if (!chat_id || !message_id || !date)
        return std::nullopt;
    auto words = split_words(body);
    // The text starts with "/", so there is a first word: the command with any @name, which is no
    // argument.
    words.erase(words.begin());
    return BotCommand{.name = name,
                      .args = std::move(words),
                      .chat_id = *chat_id,
                      .message_id = *message_id,
                      .date = *date};
}

std::optional<std::int64_t> parse_chat_id(std::string_view typed) {
    const std::string_view text = support::stripped(typed);
    const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
    // Turns away "-", "007" and "-0", while "0" and "-100" pass, so an id has one spelling only.
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0') ||
        (digits == "0" && digits.size() != text.size())) {
        return std::nullopt;
    }
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone do not make it fit: 9223372036854775808 is one too large for a signed 64-bit
    // value and gives an error here.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace tarvelo::core
