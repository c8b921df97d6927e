/*
 * Turns byte counts, time limits and program output into the progress records, arguments and error
 * texts that the channels pass on. The functions keep no state, so each result depends on the
 * arguments alone.
 */
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/fetch/channels.h"
#include "support/text.h"

namespace tarvelo::core {

jobs::Progress share_of(std::uint64_t bytes, std::uint64_t expected, std::uint64_t cap) {
    // `expected` must not be 0, since it divides; callers check that first. Integer division
    // rounds down: 2 of 3 bytes give 66, and a cap of 99 leaves 100 for the finished file.
    return jobs::Progress{.percent = static_cast<double>(std::min(cap, bytes * 100 / expected)),
                          .bytes_done = bytes,
                          .bytes_total = expected};
}

jobs::Progress bytes_so_far(std::uint64_t bytes) {
    return jobs::Progress{.bytes_done = bytes};
}

jobs::Progress at_percent(double percent) {
    return jobs::Progress{.percent = percent};
}

std::string seconds_arg(std::chrono::milliseconds limit) {
    // At least 1 ms, because curl and wget take 0 as no limit. 30000 ms gives "30", 1500 ms gives
    // "1.500".
    const auto ms = std::max<std::int64_t>(limit.count(), 1);
    if (ms % 1000 == 0) {
        return std::to_string(ms / 1000);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ms) / 1000.0);
    return text;
}

std::string one_line(std::string_view text, std::string_view only_prefix) {
    std::vector<std::string> kept;
    std::vector<std::string> all;
    while (!text.empty()) {
        const auto end = std::min(text.find('\n'), text.size());
        std::string line(support::stripped(text.substr(0, end)));
        // The last line may lack a newline; then `end` is the size, and removing one more would be
        // undefined.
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
