#include "core/downloader/ytdlp_output.h"

#include <array>
#include <charconv>
#include <regex>

#include "core/downloader/text.h"

namespace tarvelo::core {
namespace {

struct NamingLine {
    std::regex pattern;
    bool fresh_download;
};

// The lines that yt-dlp and its post-processors print for the files they write.
const std::array<NamingLine, 7>& naming_lines() {
    static const std::array<NamingLine, 7> lines = {{
        {std::regex(R"re(^\[download\] Destination: (.+)$)re"), true},
        {std::regex(R"re(^\[download\] (.+) has already been downloaded$)re"), false},
        {std::regex(R"re(^\[Merger\] Merging formats into "(.+)"$)re"), false},
        {std::regex(R"re(^\[ExtractAudio\] Destination: (.+)$)re"), false},
        {std::regex(R"re(^\[ExtractAudio\] Not converting audio (.+); [^;]*$)re"), false},
        {std::regex(R"re(^\[VideoRemuxer\] Remuxing video from \S+ to \S+; Destination: (.+)$)re"),
         false},
        {std::regex(R"re(^\[VideoRemuxer\] Not remuxing media file "(.+)"; [^;]*$)re"), false},
    }};
    return lines;
}

}  // namespace

std::optional<ProgressReport> parse_progress(std::string_view line) {
    static const std::regex percent_pattern(R"re(^\[download\]\s+(\d+\.?\d*)%)re");
    static const std::regex speed_pattern(R"re(at\s+([\d.]+\w+/s))re");
    static const std::regex eta_pattern(R"re(ETA\s+([\d:]+))re");
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_search(line.begin(), line.end(), match, percent_pattern)) {
        return std::nullopt;
    }
    const std::string number = match[1].str();
    double percent = 0;
    std::from_chars(number.data(), number.data() + number.size(), percent);
    std::string text = one_decimal(percent) + "%";
    if (std::regex_search(line.begin(), line.end(), match, speed_pattern)) {
        text += " - " + match[1].str();
    }
    if (std::regex_search(line.begin(), line.end(), match, eta_pattern)) {
        text += " - ETA " + match[1].str();
    }
    return ProgressReport{percent, std::move(text)};
}

std::optional<NamedFile> named_file(std::string_view line) {
    if (!line.starts_with('[')) {
        return std::nullopt;
    }
    std::match_results<std::string_view::const_iterator> match;
    for (const auto& naming : naming_lines()) {
        if (std::regex_match(line.begin(), line.end(), match, naming.pattern)) {
            return NamedFile{std::filesystem::path(match[1].str()), naming.fresh_download};
        }
    }
    return std::nullopt;
}

}  // namespace tarvelo::core
