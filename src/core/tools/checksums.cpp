/*
 * Finds a file's SHA-256 in the text of a sums file, and the name to look for in a download
 * address. find_sha256 goes line by line and returns the first match; a line of another shape is
 * passed over, not treated as an error.
 */
#include "core/tools/checksums.h"

#include <algorithm>
#include <cctype>

#include "support/text.h"

namespace tarvelo::core {
namespace {

constexpr std::size_t DIGITS = 64;

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

std::optional<std::string> sum_on_line(std::string_view line, std::string_view file_name) {
    // Sums files with CRLF line ends would otherwise leave the "\r" on the name.
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    // The size test comes first because line[DIGITS] needs at least 65 characters.
    if (line.size() <= DIGITS || !is_blank(line[DIGITS])) {
        return std::nullopt;
    }
    std::string digits(line.substr(0, DIGITS));
    if (!std::all_of(digits.begin(), digits.end(),
                     [](unsigned char c) { return std::isxdigit(c) != 0; })) {
        return std::nullopt;
    }
    std::string_view name = line.substr(DIGITS);
    while (!name.empty() && is_blank(name.front())) {
        name.remove_prefix(1);
    }
    if (name.starts_with('*')) {
        name.remove_prefix(1);
    }
    if (name != file_name) {
        return std::nullopt;
    }
    return support::lower_case(std::move(digits));
}

}  // namespace

std::optional<std::string> find_sha256(std::string_view sums, std::string_view file_name) {
    while (!sums.empty()) {
        const auto end = sums.find('\n');
        if (auto sum = sum_on_line(sums.substr(0, end), file_name)) {
            return sum;
        }
        // A last line without a break has end == npos; dropping all that is left ends the loop.
        sums.remove_prefix(end == std::string_view::npos ? sums.size() : end + 1);
    }
    return std::nullopt;
}

std::string asset_name(std::string_view url) {
    // The query goes first because it may hold a slash itself: "a/tool.tar.xz?v=1/2" gives
    // "tool.tar.xz", not "2".
    url = url.substr(0, url.find_first_of("?#"));
    const auto slash = url.rfind('/');
    return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

}  // namespace tarvelo::core
