#include "core/downloader/platform_detect.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>

#include "support/text.h"

namespace tarvelo::core {
namespace {

struct LinkParts {
    std::string host;
    std::string path;
};

bool is_scheme(std::string_view text) {
    return !text.empty() && std::isalpha(static_cast<unsigned char>(text.front())) &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '+' || c == '-' || c == '.';
           });
}

// Only the host and the path take part: a site's name in the query or in the user
// part ("t.co" inside "microsoft.com", a link carried as a parameter) says nothing.
// A link yt-dlp would read as something other than a web page (a file, an FTP
// server, or several words) has no parts.
std::optional<LinkParts> split_link(std::string_view lowered) {
    const bool plain_text = std::all_of(lowered.begin(), lowered.end(),
                                        [](unsigned char c) { return c > ' ' && c != 0x7F; });
    if (!plain_text) {
        return std::nullopt;
    }
    std::string_view rest = lowered;
    const auto scheme_end = rest.find("://");
    if (scheme_end != std::string_view::npos && is_scheme(rest.substr(0, scheme_end))) {
        const std::string_view scheme = rest.substr(0, scheme_end);
        if (scheme != "http" && scheme != "https") {
            return std::nullopt;
        }
        rest.remove_prefix(scheme_end + 3);
    } else if (rest.starts_with("//")) {
        rest.remove_prefix(2);
    }
    const auto authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    if (host.starts_with('[')) {
        host = host.substr(0, host.find(']') + 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    while (host.ends_with('.')) {
        host.remove_suffix(1);
    }
    std::string_view path;
    if (authority_end != std::string_view::npos && rest[authority_end] == '/') {
        path = rest.substr(authority_end);
        path = path.substr(0, path.find_first_of("?#"));
    }
    return LinkParts{std::string(host), std::string(path)};
}

bool host_matches(std::string_view host, std::string_view pattern_host) {
    return host == pattern_host ||
           (host.size() > pattern_host.size() && host.ends_with(pattern_host) &&
            host[host.size() - pattern_host.size() - 1] == '.');
}

bool path_matches(std::string_view path, std::string_view pattern_path) {
    return pattern_path.empty() ||
           (path.starts_with(pattern_path) &&
            (path.size() == pattern_path.size() || path[pattern_path.size()] == '/'));
}

bool link_matches(const LinkParts& link, std::string_view pattern) {
    const auto slash = pattern.find('/');
    const std::string_view pattern_host = pattern.substr(0, slash);
    const std::string_view pattern_path =
        slash == std::string_view::npos ? std::string_view() : pattern.substr(slash);
    return host_matches(link.host, pattern_host) && path_matches(link.path, pattern_path);
}

std::string two_digits(std::int64_t value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

}  // namespace

std::optional<Platform> detect_platform(std::string_view url) {
    const auto link = split_link(support::lower_case(std::string(support::stripped(url))));
    if (!link || link->host.empty()) {
        return std::nullopt;
    }
    for (const auto& platform : PLATFORMS()) {
        for (const auto& pattern : platform.patterns) {
            if (link_matches(*link, pattern)) {
                return platform;
            }
        }
    }
    return std::nullopt;
}

std::string format_size(double size_bytes) {
    if (size_bytes == 0) {
        return "0 B";
    }
    static constexpr std::array<const char*, 4> units = {"B", "KB", "MB", "GB"};
    double value = size_bytes;
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < units.size()) {
        value /= 1024;
        ++unit;
    }
    return support::one_decimal(value) + " " + units[unit];
}

std::string format_duration(std::optional<double> seconds) {
    if (!seconds || *seconds == 0) {
        return "--:--";
    }
    const auto s = static_cast<std::int64_t>(std::trunc(*seconds));
    if (s >= 3600) {
        return std::to_string(s / 3600) + ":" + two_digits(s % 3600 / 60) + ":" +
               two_digits(s % 60);
    }
    // Floor division, so a negative count reads as minutes below zero plus seconds.
    const std::int64_t minutes = s >= 0 ? s / 60 : -((-s + 59) / 60);
    return std::to_string(minutes) + ":" + two_digits(s - minutes * 60);
}

}  // namespace tarvelo::core
