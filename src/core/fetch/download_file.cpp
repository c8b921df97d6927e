/*
 * Checks the address, then runs the channels of one table in order against the same temporary file
 * until one returns without throwing, and moves that file over the target. A channel signals
 * failure by an exception, whose text becomes one line of the final error. One ChannelCall carries
 * the address, the path, the callback and the deadline to each channel, so they share a single
 * time budget.
 */
#include "core/fetch/download_file.h"

#include <cstdio>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "core/fetch/channels.h"
#include "core/fetch/temp_path.h"
#include "support/atomic_file.h"

// Progress records, all with the caller's message as their stage (shown through
// transfer_text):
//   curl:    0 % first; then each poll the whole percent (at most 99) when
//            Content-Length is known, else the bytes so far; 100 % once the file is
//            complete.
//   wget:    the stage alone as it starts.
//   libcurl: the whole percent (at most 100) after every block, when the size is known.

namespace tarvelo::core {
namespace {

struct Channel {
    const char* label;
    void (*fetch)(const ChannelCall&);
};

constexpr Channel CHANNELS[] = {
    {"curl: ", fetch_with_curl},
    {"wget: ", fetch_with_wget},
    {"libcurl: ", fetch_with_libcurl},
};

void check_scheme(const std::string& url, bool allow_http) {
    const auto scheme = support::url_scheme(url);
    // An address without a scheme compares unequal to both names, so it is refused too.
    if (scheme != "https" && !(allow_http && scheme == "http")) {
        const std::string what = scheme ? "a " + *scheme + " address" : "a text that is no address";
        throw DownloadError("Refused " + what + ": " + scheme_rule(allow_http));
    }
}

std::string final_message(const std::vector<std::string>& lines) {
    std::string message =
        "No se pudo descargar el archivo (" + std::to_string(lines.size()) + " intentos):";
    for (const auto& line : lines) {
        message += "\n" + line;
    }
    return message;
}

std::string out_of_time(std::chrono::milliseconds overall) {
    char text[96];
    std::snprintf(text, sizeof text, "not tried: the download's time limit of %g s had passed",
                  std::chrono::duration<double>(overall).count());
    return text;
}

}  // namespace

std::string transfer_text(const jobs::Progress& progress) {
    // The percent goes first because a record of known size holds the byte count as well. The cast
    // cuts the fraction off: 45.9 shows as "45%".
    if (progress.percent) {
        return progress.stage + " " + std::to_string(static_cast<long long>(*progress.percent)) +
               "%";
    }
    if (progress.bytes_done) {
        char text[32];
        std::snprintf(text, sizeof text, " %.1f MB",
                      static_cast<double>(*progress.bytes_done) / 1048576.0);
        return progress.stage + text;
    }
    return progress.stage;
}

void download_file(const std::string& url, const std::filesystem::path& target,
                   const ProgressFn& on_progress, const std::string& progress_msg,
                   const DownloadOptions& options) {
    check_scheme(url, options.allow_http);
    remove_stale_temporaries(target);
    const TempPath tmp(target);
    ChannelCall call{url, tmp.path(), on_progress, progress_msg, options};
    // Fixed once, before the first channel, so time a slow channel uses up is lost to the later
    // ones.
    if (options.limits.overall) {
        call.deadline = std::chrono::steady_clock::now() + *options.limits.overall;
    }
    std::vector<std::string> lines;
    for (const auto& channel : CHANNELS) {
        if (call.deadline && std::chrono::steady_clock::now() >= *call.deadline) {
            // A skipped channel still leaves its line, so the count in the final message includes
            // it.
            lines.push_back(channel.label + out_of_time(*options.limits.overall));
            continue;
        }
        try {
            channel.fetch(call);
            // Inside the try: when the move fails, that counts as this channel's failure and the
            // next one is tried.
            support::replace_atomically(tmp.path(), target);
            // BodyTooLarge is a std::runtime_error, so its handler must stand before the general
            // one; otherwise the next channel would be tried.
            return;
        } catch (const BodyTooLarge& error) {
            lines.push_back(channel.label + std::string(error.what()));
            throw DownloadError(final_message(lines));  // TempPath removes what it wrote
        } catch (const std::exception& error) {
            lines.push_back(channel.label + std::string(error.what()));
        } catch (...) {
            lines.push_back(channel.label + std::string("unknown failure"));
        }
        // The next channel must not find a partial body left by this one.
        std::error_code ignored;
        std::filesystem::remove(tmp.path(), ignored);
    }
    throw DownloadError(final_message(lines));
}

}  // namespace tarvelo::core
