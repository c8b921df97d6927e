#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The bot's fixed English texts: its answers in the chat and its activity-log lines.
namespace tarvelo::core::bot_texts {

inline constexpr std::string_view HELP =
    "🤖 Tarvelo Pro Bot\n"
    "\n"
    "/download <URL> - Download video\n"
    "/status - Current status\n"
    "/list - Recent downloads\n"
    "/help - This help message";
inline constexpr std::string_view USAGE = "Usage: /download <URL>";
inline constexpr std::string_view DOWNLOAD_REQUEST = "Download request: ";
inline constexpr std::string_view STARTING_DOWNLOAD = "⬇️ Starting download: ";
inline constexpr std::string_view DOWNLOAD_STARTED = "Download started: ";
inline constexpr std::string_view DOWNLOAD_REFUSED = "Download refused: ";
inline constexpr std::string_view NO_FREE_SLOT = "No free download slots available.";
inline constexpr std::string_view NO_RECENT = "No recent downloads.";
inline constexpr std::string_view ERROR_PREFIX = "Error: ";
// A question to the window that got no answer within the limit.
inline constexpr std::string_view NO_ANSWER = "The program did not answer in time: /";

// "📊 Active downloads: N".
std::string status_reply(int active);

// The newest five of `titles` (oldest first, as the history keeps them), newest first,
// under "📋 Last N downloads:"; a missing title reads "Unknown". "No recent downloads."
// for none.
std::string list_reply(const std::vector<std::optional<std::string>>& titles);

}  // namespace tarvelo::core::bot_texts
