#pragma once

#include <string_view>

// The names of the keys of settings.json. Every read and write uses these, so a screen,
// the scheduler and the bot agree on them.
namespace tarvelo::core::keys {

inline constexpr std::string_view LANGUAGE = "language";
inline constexpr std::string_view DOWNLOAD_FOLDER = "download_folder";
inline constexpr std::string_view RECORDINGS_DIR = "recordings_dir";
inline constexpr std::string_view HIDE_WELCOME = "hide_welcome";
// The bot token sealed by platform::SecretStore (never plain), and the allowed chat.
inline constexpr std::string_view TELEGRAM_TOKEN = "telegram_token";
inline constexpr std::string_view TELEGRAM_CHAT_ID = "telegram_chat_id";

}  // namespace tarvelo::core::keys
