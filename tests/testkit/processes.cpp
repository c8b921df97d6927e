/*
 * Answers questions about processes by reading /proc, with no handle on the processes themselves.
 * Each answer is a snapshot: a process may end while it is being looked at, and then counts as
 * absent. Both child queries share one walk over /proc, which reads each process's stat entry for
 * its parent and state.
 */
#include "testkit/processes.h"

#include <charconv>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tarvelo::testkit {
namespace {

struct StatFields {
    char state;
    pid_t parent;
};

std::optional<StatFields> read_stat(pid_t pid) {
    std::string text;
    try {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        return std::nullopt;  // the process ended between the open and the read (ESRCH)
    }
    // The command name sits in parentheses and may hold anything, ')' included.
    const auto close = text.rfind(')');
    // A missing process leaves the text empty, which ends here too. Searching from the back copes
    // with names like "a) b": in "42 (a) b) S 7 ..." the last ')' is followed by the state at +2
    // and the parent at +4.
    if (close == std::string::npos || close + 4 >= text.size()) {
        return std::nullopt;
    }
    StatFields fields{text[close + 2], 0};
    const char* first = text.data() + close + 4;
    std::from_chars(first, text.data() + text.size(), fields.parent);
    return fields;
}

std::vector<pid_t> children_where(pid_t parent, bool zombies_only) {
    std::vector<pid_t> result;
    // With an error code given, an unreadable /proc yields an empty list rather than an exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        pid_t pid = 0;
        // Entries that do not begin with a number, such as "meminfo", are not processes.
        if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc()) {
            continue;
        }
        const auto fields = read_stat(pid);
        if (fields && fields->parent == parent && (!zombies_only || fields->state == 'Z')) {
            result.push_back(pid);
        }
    }
    return result;
}

}  // namespace

std::optional<char> process_state(pid_t pid) {
    const auto fields = read_stat(pid);
    return fields ? std::optional<char>(fields->state) : std::nullopt;
}

bool process_gone(pid_t pid) {
    const auto state = process_state(pid);
    return !state || *state == 'Z' || *state == 'X';
}

std::vector<pid_t> children_of(pid_t parent) {
    return children_where(parent, false);
}

std::vector<pid_t> zombie_children_of(pid_t parent) {
    return children_where(parent, true);
}

}  // namespace tarvelo::testkit
