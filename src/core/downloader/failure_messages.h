#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/downloader/records.h"

namespace tarvelo::core {

// Lower-case fragments of yt-dlp error lines that usually mean yt-dlp is out of date
// for the site: worth one refresh and one more try.
extern const std::array<std::string_view, 6> STALE_YTDLP_PATTERNS;

struct ErrorClassification {
    std::string_view fragment;  // lower case
    std::string_view message;   // shown to the user as it is
};

// Known failures with their user messages; the first row that fits wins.
extern const std::array<ErrorClassification, 31> ERROR_CLASSIFICATIONS;

// The three questions below read only yt-dlp's error lines (those whose text, stripped
// and upper-cased, begins with "ERROR"): a title or a file name that holds a fragment
// must not decide anything.

// True when an error line holds one of STALE_YTDLP_PATTERNS.
bool looks_like_outdated_ytdlp(const std::vector<std::string>& output_lines);

// The message of the first ERROR_CLASSIFICATIONS row whose fragment an error line
// holds, in any letter case.
std::optional<std::string> classify_error(const std::vector<std::string>& output_lines);

// The last error line without a leading "ERROR:" (any case) and the blanks after it;
// nullopt when there is no error line.
std::optional<std::string> extract_error_reason(const std::vector<std::string>& output_lines);

// The bytes of one download_debug.log record: the link, the argument list, the exit
// code, the failure when there is one, and the output tail; lines end in CR LF.
// Credentials inside links are replaced by "***".
std::string format_download_debug(const std::vector<std::string>& cmd, std::string_view url,
                                  std::optional<int> returncode, std::string_view output_tail,
                                  const std::optional<RunFailure>& exception);

// Replaces download_debug.log in the data folder with one record, whole (a reader
// never sees half of one, also when several downloads fail at once). Never throws:
// a log that cannot be written is skipped.
void log_download_debug(const std::vector<std::string>& cmd, std::string_view url,
                        std::optional<int> returncode = std::nullopt,
                        std::string_view output_tail = {},
                        const std::optional<RunFailure>& exception = std::nullopt) noexcept;

}  // namespace tarvelo::core
