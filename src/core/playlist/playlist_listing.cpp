/*
 * Covers the listing step of a playlist: checking the typed address, building the yt-dlp command
 * and turning its output into PlaylistVideo records. parse_playlist_listing walks the text line by
 * line and passes each JSON object to video_of, which fills gaps with fallbacks instead of
 * dropping the entry. The functions share no state and can be called in any order.
 */
#include "core/playlist/playlist_listing.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "support/text.h"
#include "support/utf8.h"

namespace tarvelo::core {
namespace {

// Longer than any video; keeps the conversion to whole seconds defined.
constexpr double LONGEST_DURATION = 1e9;

// A missing key, a null and a number all give "", so callers have one case to test for.
std::string text_of(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

double duration_of(const nlohmann::json& object) {
    const auto found = object.find("duration");
    if (found == object.end() || !found->is_number()) {
        return 0;
    }
    const double seconds = found->get<double>();
    return std::isfinite(seconds) && seconds > 0 ? std::min(seconds, LONGEST_DURATION) : 0;
}

// The address falls back from "url" to "webpage_url" to "id", so `url` can hold a bare id. With
// none of them it stays empty and the entry is still listed; entry_link later answers nullopt for
// it.
PlaylistVideo video_of(const nlohmann::json& object, int index) {
    PlaylistVideo video{.url = text_of(object, "url"),
                        .title = text_of(object, "title"),
                        .duration = duration_of(object),
                        .index = index};
    if (video.url.empty()) {
        video.url = text_of(object, "webpage_url");
    }
    if (video.url.empty()) {
        video.url = text_of(object, "id");
    }
    if (video.title.empty()) {
        video.title = "Video " + std::to_string(index);
    }
    return video;
}

bool is_blank(std::string_view line) {
    return support::stripped(line).empty();
}

}  // namespace

std::vector<PlaylistVideo> parse_playlist_listing(std::string_view output) {
    // `rest` and `line` are views into this string, so it has to outlive the loop.
    const std::string text = support::decode_utf8_lossy(output);
    std::string_view rest = support::stripped(text);
    std::vector<PlaylistVideo> videos;
    int index = 0;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // The last line has no newline after it. Without the npos case, end + 1 would wrap to 0
        // and the loop would read the same line forever.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // Counted before the skips below: an object, a blank line and another object give indexes
        // 1 and 3.
        ++index;
        if (is_blank(line)) {
            continue;
        }
        const auto value = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
        if (value.is_discarded()) {
            continue;
        }
        if (!value.is_object()) {
            throw ListingError("Line " + std::to_string(index) + " of the listing is no object.");
        }
        videos.push_back(video_of(value, index));
    }
    return videos;
}

std::string format_entry_duration(double seconds) {
    // NaN and infinity are replaced before the cast, which would be undefined for them, and
    // negatives become 0. 3725.9 gives 3725, so 62 minutes and a rest of 5, padded to "62:05".
    const auto whole =
        static_cast<long long>(std::isfinite(seconds) ? std::clamp(seconds, 0.0, 1e12) : 0.0);
    const long long rest = whole % 60;
    return std::to_string(whole / 60) + ":" + (rest < 10 ? "0" : "") + std::to_string(rest);
}

std::optional<std::string> accepted_link(std::string_view text) {
    const std::string_view link = support::stripped(text);
    if (link.empty() || link.front() == '-') {
        return std::nullopt;
    }
    for (const char c : link) {
        if (std::isspace(static_cast<unsigned char>(c)) ||
            std::iscntrl(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
    }
    // A scheme is letters, digits, "+", "-" and "." before a ":" that no digit follows
    // ("example.com:8080/list" is a host and a port).
    std::size_t end = 0;
    while (end < link.size() && (std::isalnum(static_cast<unsigned char>(link[end])) ||
                                 link[end] == '+' || link[end] == '-' || link[end] == '.')) {
        ++end;
    }
    const bool has_scheme =
        end > 0 && end < link.size() && link[end] == ':' &&
        std::isalpha(static_cast<unsigned char>(link[0])) &&
        (end + 1 == link.size() || !std::isdigit(static_cast<unsigned char>(link[end + 1])));
    if (has_scheme) {
        const std::string scheme = support::lower_case(std::string(link.substr(0, end)));
        // "mailto:x" fails on its name, "http:x" on the missing slashes.
        if ((scheme != "http" && scheme != "https") || !link.substr(end).starts_with("://")) {
            return std::nullopt;
        }
    }
    return std::string(link);
}

std::vector<std::string> build_listing_command(const std::string& ytdlp, const std::string& link) {
    return {ytdlp, "--flat-playlist", "--dump-json", "--no-warnings", "--", link};
}

}  // namespace tarvelo::core
