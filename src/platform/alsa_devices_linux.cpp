#include "platform/alsa_devices.h"

#include <fstream>
#include <iterator>
#include <regex>

namespace tarvelo::platform {

namespace {

// Far longer than any card's line (the kernel keeps names under 80 characters).
constexpr std::size_t MAX_LINE = 1024;

}  // namespace

std::vector<AlsaCapture> parse_alsa_pcm(std::string_view text) {
    // "CC-DD: id : name : kind N : kind N"; the name may itself hold " : ".
    static const std::regex line_form(
        R"(^(\d+)-(\d+): [^:]*: (.*?)((?: : (?:playback|capture) \d+)+)\s*$)");
    std::vector<AlsaCapture> captures;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string line(text.substr(start, end - start));
        start = end + 1;
        std::smatch match;
        // The matcher recurses once per character: a line no card has is not matched.
        if (line.size() <= MAX_LINE && std::regex_match(line, match, line_form) &&
            match[4].str().find(" : capture ") != std::string::npos) {
            captures.push_back({std::stoi(match[1]), std::stoi(match[2]), match[3].str()});
        }
    }
    return captures;
}

std::vector<AlsaCapture> list_alsa_captures(const std::filesystem::path& pcm_file) {
    std::ifstream in(pcm_file, std::ios::binary);
    if (!in) {
        throw AlsaListError("No sound cards are known (" + pcm_file.string() + " is missing)");
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return parse_alsa_pcm(text);
}

}  // namespace tarvelo::platform
