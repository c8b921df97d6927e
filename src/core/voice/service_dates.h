#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tarvelo::core::voice {

// The time as a browser's Date.toString() writes it in UTC, which the service reads
// from X-Timestamp: "Thu Dec 17 2026 09:05:03 GMT+0000 (Coordinated Universal Time)".
std::string browser_date(std::chrono::system_clock::time_point time);

// An HTTP Date header ("Wed, 16 Dec 2026 10:00:00 GMT"); nullopt when the text is
// not one.
std::optional<std::chrono::system_clock::time_point> parse_http_date(std::string_view text);

}  // namespace tarvelo::core::voice
