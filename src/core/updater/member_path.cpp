/*
 * Turns an archive member's stored name into a relative path. The drive or share prefix comes off
 * first, then each part is filtered and cleaned before it is appended.
 */
#include "core/updater/member_path.h"

#include <string>

namespace tarvelo::core {
namespace {

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Cuts the first part off `rest` together with one separator, so "a//b" gives "a", "" and "b".
std::string_view next_part(std::string_view& rest) {
    std::size_t end = 0;
    while (end < rest.size() && !is_separator(rest[end])) {
        ++end;
    }
    const std::string_view part = rest.substr(0, end);
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    return part;
}

std::string_view without_drive(std::string_view stored) {
    if (stored.size() >= 2 && is_letter(stored[0]) && stored[1] == ':') {
        stored.remove_prefix(2);
    } else if (stored.size() >= 2 && is_separator(stored[0]) && is_separator(stored[1])) {
        stored.remove_prefix(2);
        next_part(stored);  // the server
        next_part(stored);  // the share
    }
    return stored;
}

std::string cleaned(std::string_view part) {
    std::string text;
    for (const char c : part) {
        const bool reserved =
            c == ':' || c == '<' || c == '>' || c == '|' || c == '"' || c == '?' || c == '*';
        text += reserved ? '_' : c;
    }
    // A part made only of dots, such as "...", ends up empty and is dropped by the caller.
    while (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    return text;
}

}  // namespace

// ".." is skipped, not resolved: "C:\app\..\lib\x?.so." becomes app/lib/x_.so. Cleaned parts hold
// no separator, so appending one cannot restart the path at the root.
std::filesystem::path member_target(std::string_view stored) {
    std::string_view rest = without_drive(stored);
    std::filesystem::path target;
    while (!rest.empty()) {
        const std::string_view part = next_part(rest);
        if (part.empty() || part == "." || part == "..") {
            continue;
        }
        if (std::string name = cleaned(part); !name.empty()) {
            target /= name;
        }
    }
    return target;
}

}  // namespace tarvelo::core
