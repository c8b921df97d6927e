/*
 * Builds the /status and /list replies as plain strings and keeps no state.
 */
#include "core/telegram/bot_texts.h"

#include <algorithm>

namespace tarvelo::core::bot_texts {

std::string status_reply(int active) {
    return "📊 Active downloads: " + std::to_string(active);
}

std::string list_reply(const std::vector<std::optional<std::string>>& titles) {
    // With 3 titles the heading says 3; with 7 it says 5 and the walk stops before the two oldest.
    const std::size_t count = std::min<std::size_t>(5, titles.size());
    if (count == 0)
        return std::string(NO_RECENT);
    std::string text = "📋 Last " + std::to_string(count) + " downloads:";
    for (auto it = titles.rbegin(); it != titles.rbegin() + static_cast<std::ptrdiff_t>(count);
         ++it) {
        text += "\n• " + it->value_or("Unknown");
    }
    return text;
}

}  // namespace tarvelo::core::bot_texts
