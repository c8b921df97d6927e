/*
 * Small helpers without shared state that format byte counts and time limits, trim text, squeeze
 * several lines into one and word the rule on addresses.
 */
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/deps/channels.h"

namespace tarvelo::core {

// Rounds down and stops at cap: 50 of 200 bytes gives " 25%", and 200 of 200 with a cap of 99
// gives " 99%". The caller must pass a nonzero expected.
std::string percent_text(std::uint64_t bytes, std::uint64_t expected, std::uint64_t cap) {
    return " " + std::to_string(std::min(cap, bytes * 100 / expected)) + "%";
}

std::string megabytes_text(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, " %.1f MB", static_cast<double>(bytes) / 1048576.0);
    return text;
}

std::string seconds_arg(std::chrono::milliseconds limit) {
    // Zero and negative limits become 1 ms, so the text is never "0": 0 gives "0.001", 1500 gives
    // "1.500" and 2000 gives "2".
    const auto ms = std::max<std::int64_t>(limit.count(), 1);
    if (ms % 1000 == 0) {
        return std::to_string(ms / 1000);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ms) / 1000.0);
    return text;
}

std::string trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// Lines that start with only_prefix win; without a match, or with an empty prefix, the non-empty
// lines are all joined. "a\n\nERROR: b" gives "ERROR: b" for the prefix "ERROR:" and "a ERROR: b"
// for an empty one.
std::string one_line(std::string_view text, std::string_view only_prefix) {
    std::vector<std::string> kept;
    std::vector<std::string> all;
    while (!text.empty()) {
        const auto end = std::min(text.find('\n'), text.size());
        std::string line = trim(text.substr(0, end));
        // The last line may lack a break, so the step past it is held to what is left.
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.empty()) {
            continue;
        }
        if (!only_prefix.empty() && line.starts_with(only_prefix)) {
            kept.push_back(line);
        }
        all.push_back(std::move(line));
    }
    std::string joined;
    for (const auto& line : kept.empty() ? all : kept) {
        joined += (joined.empty() ? "" : " ") + line;
    }
    return joined;
}

std::string scheme_rule(bool allow_http) {
    return allow_http ? "only http and https addresses are allowed"
                      : "only https addresses are allowed";
}

}  // namespace tarvelo::core
