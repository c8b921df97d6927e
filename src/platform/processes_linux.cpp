/*
 * Reads facts about processes from the text files and links under /proc, and sends SIGKILL to a
 * process identified by pid and start time. A process may end between any two reads, so a failed
 * read becomes nullopt or an empty result instead of an exception. read_stat() supplies the parent
 * and start time to both read_process() and process_start_time(), and end_process() relies on the
 * latter to recognise a reused pid.
 */
#include "platform/processes.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <system_error>

#include "support/file_read.h"
#include "support/pidfd.h"
#include "support/unique_fd.h"

namespace tarvelo::platform {
namespace {

std::string proc_path(pid_t pid, const char* file) {
    return "/proc/" + std::to_string(pid) + "/" + file;
}

std::optional<std::string> read_proc_file(const std::string& path) {
    try {
        return support::read_whole_file(path);
    } catch (const std::exception&) {
        return std::nullopt;  // gone meanwhile, or not ours to read
    }
}

// The whole text must be a number, which is also how list_processes() tells pid folders from names
// such as "self". Empty text fails too, because from_chars finds no digits in it.
template <typename Number>
std::optional<Number> parse_number(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Fields of /proc/PID/stat from the state (the third) on. The command name before
// them is in parentheses and may itself hold blanks and ')', so cut at the last ')'.
std::vector<std::string_view> stat_fields(std::string_view stat) {
    // For "42 (a) b) S 1 42" the fields are S, 1 and 42. They are views into the caller's text,
    // which must outlive them.
    std::vector<std::string_view> fields;
    const auto close = stat.rfind(')');
    if (close == std::string_view::npos) {
        return fields;
    }
    stat.remove_prefix(close + 1);
    while (!stat.empty()) {
        const auto start = stat.find_first_not_of(' ');
        if (start == std::string_view::npos) {
            break;
        }
        stat.remove_prefix(start);
        // The newline ends the last field. std::min turns "not found" into the remaining length,
        // and the separator is skipped only if there is one, so remove_prefix never goes past the
        // end.
        const auto end = std::min(stat.find_first_of(" \n"), stat.size());
        fields.push_back(stat.substr(0, end));
        stat.remove_prefix(end == stat.size() ? end : end + 1);
    }
    return fields;
}

// An index is the field number less 3, since the state, field 3, sits at index 0: 4 - 3 = 1 and 22
// - 3 = 19.
constexpr std::size_t PARENT_FIELD = 1;       // field 4, counted from the state
constexpr std::size_t START_TIME_FIELD = 19;  // field 22

std::optional<uid_t> real_uid(pid_t pid) {
    const auto status = read_proc_file(proc_path(pid, "status"));
    if (!status) {
        return std::nullopt;
    }
    // The newline ties the match to the start of a line. The text searched for is five characters
    // long, hence at + 5, and the first number after it is the real uid, followed by the effective
    // one.
    const auto at = status->find("\nUid:");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    std::string_view rest = std::string_view(*status).substr(at + 5);
    rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
    return parse_number<uid_t>(rest.substr(0, rest.find_first_of(" \t\n")));
}

// The parent and start time from /proc/PID/stat; either may be unreadable.
struct StatFields {
    std::optional<pid_t> parent;
    std::optional<std::uint64_t> start_time;
};

std::optional<StatFields> read_stat(pid_t pid) {
    const auto stat = read_proc_file(proc_path(pid, "stat"));
    if (!stat) {
        return std::nullopt;
    }
    const auto fields = stat_fields(*stat);
    // Index 19 exists only with 20 fields or more; with fewer, neither index is read.
    if (fields.size() <= START_TIME_FIELD) {
        return std::nullopt;
    }
    return StatFields{parse_number<pid_t>(fields[PARENT_FIELD]),
                      parse_number<std::uint64_t>(fields[START_TIME_FIELD])};
}

}  // namespace

std::optional<ProcessInfo> read_process(pid_t pid) {
    const auto stat = read_stat(pid);
    if (!stat) {
        return std::nullopt;
    }
    const auto parent = stat->parent;
    const auto start = stat->start_time;
    const auto uid = real_uid(pid);
    // These three are required, so a process that ends between the two file reads is dropped
    // rather than returned half filled.
    if (!parent || !start || !uid) {
        return std::nullopt;
    }
    ProcessInfo info{pid, *parent, *uid, std::nullopt, *start};
    // An unreadable link leaves exe unset but keeps the process in the result.
    std::error_code error;
    auto exe = std::filesystem::read_symlink(proc_path(pid, "exe"), error);
    if (!error) {
        info.exe = std::move(exe);
    }
    return info;
}

std::vector<ProcessInfo> list_processes() {
    std::vector<ProcessInfo> result;
    std::error_code error;
    // With the error_code form, a /proc that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        if (const auto pid = parse_number<pid_t>(entry.path().filename().native())) {
            if (auto info = read_process(*pid)) {
                result.push_back(std::move(*info));
            }
        }
    }
    return result;
}

std::optional<std::uint64_t> process_start_time(pid_t pid) {
    const auto stat = read_stat(pid);
    // Nullopt covers both an unreadable stat file and a start time that is not a number.
    return stat ? stat->start_time : std::nullopt;
}

std::optional<std::string> read_process_env(pid_t pid, std::string_view name) {
    const auto env = read_proc_file(proc_path(pid, "environ"));
    if (!env) {
        return std::nullopt;
    }
    // The file holds NAME=value entries, each ended by a zero byte; the first match wins.
    std::string_view rest = *env;
    while (!rest.empty()) {
        const auto end = std::min(rest.find('\0'), rest.size());
        const std::string_view entry = rest.substr(0, end);
        // The entry must be longer than the name before the character after it can be read.
        // Requiring '=' there keeps a search for HOME from matching HOMEPAGE=x.
        if (entry.size() > name.size() && entry.substr(0, name.size()) == name &&
            entry[name.size()] == '=') {
            return std::string(entry.substr(name.size() + 1));
        }
        rest.remove_prefix(end == rest.size() ? end : end + 1);
    }
    return std::nullopt;
}

std::vector<std::string> read_process_args(pid_t pid) {
    std::vector<std::string> args;
    const auto text = read_proc_file(proc_path(pid, "cmdline"));
    if (!text) {
        return args;
    }
    std::string_view rest = *text;
    // Empty arguments are kept, so that later words hold their position: a, zero, zero, b, zero
    // gives "a", "" and "b".
    while (!rest.empty()) {
        const auto end = std::min(rest.find('\0'), rest.size());
        args.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end == rest.size() ? end : end + 1);
    }
    return args;
}

bool end_process(pid_t pid, std::uint64_t start_time) noexcept {
    try {
        // Opened first: should the process end and its pid be taken by another after
        // the check below, the signal through this pidfd reaches nobody.
        support::UniqueFd pidfd(support::open_pidfd(pid));
        // An ended process has no start time, and nullopt differs from any number, so nothing is
        // sent in that case either.
        if (!pidfd || process_start_time(pid) != start_time) {
            return false;
        }
        return support::send_signal(pidfd.get(), SIGKILL) == 0;
    } catch (...) {
        return false;
    }
}

uid_t current_uid() noexcept {
    return ::getuid();
}

pid_t current_pid() noexcept {
    return ::getpid();
}

bool process_exists(pid_t pid) noexcept {
    // Signal 0 only tests for the process, and EPERM means it exists but belongs to someone else.
    // Pids of 0 and below are kept out because kill would take them as process groups.
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

}  // namespace tarvelo::platform
