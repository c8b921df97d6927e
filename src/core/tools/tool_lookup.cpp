/*
 * Finds the yt-dlp, ffmpeg and ffprobe programs on disk and test-runs the first two. The three
 * path getters share one search, whose last resort is the bare name, so the caller gets something
 * to start even when no file was found. The dependency check passes those paths to a short run of
 * the program and turns a timeout, a bad exit or a failed start into one ready sentence per tool.
 */
#include "core/tools/tool_lookup.h"

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/tools/tools_dir.h"
#include "platform/folders.h"
#include "support/child.h"
#include "support/program_lookup.h"

namespace tarvelo::core {
namespace {

namespace fs = std::filesystem;

bool path_exists(const fs::path& path) {
    std::error_code error;
    // The error_code form returns false where the plain one would throw, so a folder that cannot
    // be read just sends the search on to the next place.
    return fs::exists(path, error);
}

std::string find_tool(std::string_view name) {
    if (const auto own = get_tools_dir() / name; path_exists(own)) {
        return own.string();
    }
    if (const auto on_path = support::find_program(name)) {
        return on_path->string();
    }
    const fs::path places[] = {
        platform::home_dir() / ".local/bin" / name,
        fs::path("/usr/local/bin") / name,
        platform::executable_dir() / name,
    };
    for (const auto& place : places) {
        if (path_exists(place)) {
            return place.string();
        }
    }
    return std::string(name);
}

// All three fields have the same type, so the order in the initialisers below decides which
// sentence is shown.
struct ToolIssues {
    std::string_view not_working;
    std::string_view not_installed;
    std::string_view unverified;
};

std::optional<std::string> check_tool(const std::string& path, const char* version_argument,
                                      const ToolIssues& issues, std::chrono::milliseconds limit) {
    try {
        support::ChildOptions options;
        options.argv = {path, version_argument};
        options.time_limit = limit;
        const auto result = support::run(std::move(options));
        // Tested before the exit code, so that a run stopped at its limit reads as unverified and
        // not as broken.
        if (result.exit.timed_out) {
            return std::string(issues.unverified);
        }
        // A child ended by a signal has no exit code, and an empty optional differs from 0, so it
        // also lands here.
        if (result.exit.exit_code != 0) {
            return std::string(issues.not_working);
        }
        return std::nullopt;
    } catch (const support::ProgramNotFound&) {
        return std::string(issues.not_installed);
    } catch (const std::exception&) {
        return std::string(issues.unverified);
    }
}

}  // namespace

std::string get_ytdlp_path() {
    return find_tool("yt-dlp");
}

std::string get_ffmpeg_path() {
    return find_tool("ffmpeg");
}

std::string get_ffprobe_path() {
    return find_tool("ffprobe");
}

std::vector<std::string> check_dependencies(const DownloadTaskLimits& limits) {
    std::vector<std::string> issues;
    const ToolIssues ytdlp_issues = {"yt-dlp not working properly",
                                     "yt-dlp not installed. Run: sudo apt-get install yt-dlp",
                                     "Could not verify yt-dlp"};
    if (auto issue =
            check_tool(get_ytdlp_path(), "--version", ytdlp_issues, limits.version_check)) {
        issues.push_back(std::move(*issue));
    }
    const ToolIssues ffmpeg_issues = {"ffmpeg not working properly",
                                      "ffmpeg not installed. Download from ffmpeg.org",
                                      "Could not verify ffmpeg"};
    if (auto issue =
            check_tool(get_ffmpeg_path(), "-version", ffmpeg_issues, limits.version_check)) {
        issues.push_back(std::move(*issue));
    }
    return issues;
}

}  // namespace tarvelo::core
