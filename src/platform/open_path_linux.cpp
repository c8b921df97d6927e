#include "platform/open_path.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/detached_process.h"
#include "support/log.h"
#include "support/program_lookup.h"

namespace tarvelo::platform {
namespace {

namespace fs = std::filesystem;

// How long gdbus may wait for a file manager before we open the folder instead.
constexpr std::string_view DBUS_TIMEOUT_SECONDS = "5";

struct Outcome {
    bool succeeded = false;
    std::string reason;  // why not, when it did not
};

// Runs `argv` (argv[0] an absolute path) with no terminal, no inherited descriptors and a
// session of its own, and waits for it. Called on a worker thread.
Outcome run_detached(const fs::path& program, std::vector<std::string> argv) {
    pid_t pid = -1;
    try {
        pid = spawn_detached({.program = program, .argv = std::move(argv), .working_dir = {}});
    } catch (const std::system_error& error) {
        return {false, "could not start " + program.string() + ": " + error.code().message()};
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return {true, {}};
    }
    const std::string name = program.filename().string();
    if (WIFEXITED(status)) {
        return {false, name + " ended with status " + std::to_string(WEXITSTATUS(status))};
    }
    return {false, name + " was ended by signal " + std::to_string(WTERMSIG(status))};
}

void report(const OpenFailure& on_failure, const std::string& message) {
    if (on_failure) {
        on_failure(message);
    } else {
        support::Logger("open_path").warn(message);
    }
}

fs::path existing_absolute(const fs::path& path) {
    std::error_code error;
    if (path.empty() || !fs::exists(path, error)) {
        throw OpenError("The file or folder \"" + path.string() + "\" does not exist.");
    }
    // Absolute, so the opener can never read it as an option.
    return fs::absolute(path);
}

// The program and the words before the path.
std::pair<fs::path, std::vector<std::string>> find_opener() {
    if (auto xdg_open = support::find_program("xdg-open")) {
        return {*xdg_open, {"xdg-open"}};
    }
    if (auto gio = support::find_program("gio")) {
        return {*gio, {"gio", "open"}};
    }
    throw OpenError("No program to open files with was found (xdg-open or gio).");
}

// The opener's wait happens off the calling thread; what it reports goes to on_failure.
void open_in_background(const fs::path& path, OpenFailure on_failure) {
    auto [program, argv] = find_opener();
    argv.push_back(path.string());
    std::thread([program = std::move(program), argv = std::move(argv), path,
                 on_failure = std::move(on_failure)]() mutable {
        const Outcome outcome = run_detached(program, std::move(argv));
        if (!outcome.succeeded) {
            report(on_failure, "Could not open \"" + path.string() + "\": " + outcome.reason + ".");
        }
    }).detach();
}

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

// Every byte but the unreserved ones and '/' is escaped, so the URI can sit between the
// quotes of a GVariant text without any character of the path changing that text.
std::string file_uri(const fs::path& path) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char c : path.string()) {
        const auto byte = static_cast<unsigned char>(c);
        if (unreserved(byte)) {
            uri += c;
        } else {
            uri += '%';
            uri += HEX[byte >> 4];
            uri += HEX[byte & 0x0f];
        }
    }
    return uri;
}

}  // namespace

void open_path(const fs::path& path, OpenFailure on_failure) {
    open_in_background(existing_absolute(path), std::move(on_failure));
}

void reveal_in_file_manager(const fs::path& path, OpenFailure on_failure) {
    const fs::path target = existing_absolute(path);
    fs::path folder = target.has_parent_path() ? target.parent_path() : target;
    const std::optional<fs::path> gdbus = support::find_program("gdbus");
    if (!gdbus) {
        open_in_background(folder, std::move(on_failure));
        return;
    }
    // Without an opener the fallback could never run: say so now, as open_path would.
    find_opener();
    std::vector<std::string> argv = {"gdbus",
                                     "call",
                                     "--session",
                                     "--timeout",
                                     std::string(DBUS_TIMEOUT_SECONDS),
                                     "--dest",
                                     "org.freedesktop.FileManager1",
                                     "--object-path",
                                     "/org/freedesktop/FileManager1",
                                     "--method",
                                     "org.freedesktop.FileManager1.ShowItems",
                                     "['" + file_uri(target) + "']",
                                     ""};
    std::thread([gdbus = *gdbus, argv = std::move(argv), folder = std::move(folder),
                 on_failure = std::move(on_failure)]() mutable {
        if (run_detached(gdbus, std::move(argv)).succeeded) {
            return;
        }
        try {
            open_in_background(folder, on_failure);
        } catch (const std::exception& error) {
            report(on_failure, error.what());
        }
    }).detach();
}

}  // namespace tarvelo::platform
