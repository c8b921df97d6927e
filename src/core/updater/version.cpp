/*
 * Orders dotted version texts by splitting each into digit strings and comparing these in step. No
 * text is rejected, because a part without digits counts as 0.
 */
#include "core/updater/version.h"

#include <algorithm>

namespace tarvelo::core {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Zeros are skipped only while no digit has been kept: "007" gives "7", "b10" gives "10" and "000"
// gives "0".
std::string number_of(std::string_view part) {
    std::string digits;
    for (const char c : part) {
        if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) {
            digits += c;
        }
    }
    return digits.empty() ? "0" : digits;
}

// Without leading zeros, a longer run of digits is the larger number.
int compare_numbers(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    // With equal lengths, text order is number order.
    return a.compare(b);
}

}  // namespace

VersionNumber version_tuple(std::string_view version) {
    version = trimmed(version);
    VersionNumber numbers;
    for (;;) {
        const auto dot = version.find('.');
        // Without a further dot this takes all that is left, so there is at least one number, and
        // "1." gives (1, 0).
        numbers.push_back(number_of(version.substr(0, dot)));
        if (dot == std::string_view::npos) {
            return numbers;
        }
        version.remove_prefix(dot + 1);
    }
}

bool is_newer(std::string_view remote_version, std::string_view local_version) {
    const VersionNumber remote = version_tuple(remote_version);
    const VersionNumber local = version_tuple(local_version);
    const auto common = std::min(remote.size(), local.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (const int order = compare_numbers(remote[i], local[i]); order != 0) {
            return order > 0;
        }
    }
    // "1.2.0" is therefore newer than "1.2", while equal versions give false.
    return remote.size() > local.size();
}

}  // namespace tarvelo::core
