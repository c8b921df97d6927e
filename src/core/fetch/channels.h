#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/fetch/download_file.h"
#include "support/child.h"

namespace tarvelo::core {

// One call of download_file as each of its channels sees it.
struct ChannelCall {
    const std::string& url;
    const std::filesystem::path& tmp;  // where the channel writes the body
    const ProgressFn& on_progress;     // may be empty
    const std::string& message;
    const DownloadOptions& options;
    // When the whole download must have ended, by DownloadLimits::overall.
    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt;

    // Sends `progress` as a stage of this call's message.
    void report(jobs::Progress progress) const {
        if (on_progress) {
            progress.stage = message;
            on_progress(progress);
        }
    }
};

// The body passed DownloadOptions::max_bytes: a final answer, no other channel is tried.
class BodyTooLarge : public std::runtime_error {
  public:
    explicit BodyTooLarge(std::uint64_t max_bytes);
};

// A child channel's files may not grow past the body's size limit: the kernel stops the
// child the moment it would.
void limit_child_files(const ChannelCall& call, support::ChildOptions& options);
// Whether the body's size limit ended a child channel (with SIGXFSZ: stdio retries a
// short write, so the write past the limit always comes).
bool stopped_by_size_limit(const ChannelCall& call, const support::ChildExit& exit);

// `limit`, or less when the whole download's deadline comes sooner (never below 1 ms).
std::chrono::milliseconds within_deadline(const ChannelCall& call, std::chrono::milliseconds limit);

// A channel's child run to its end while its file is measured each poll: `each_poll`
// runs then, and the child is ended when the file grows slower than the speed floor.
struct WatchedExit {
    support::ChildExit exit;
    std::string err;  // all of stderr
    bool too_slow = false;
    std::string too_slow_text;
};
WatchedExit run_watched(const ChannelCall& call, const support::ChildOptions& options,
                        const std::function<void()>& each_poll = {});

// Each channel leaves the whole body in call.tmp, or throws with the text of its line
// in the final error.
void fetch_with_curl(const ChannelCall& call);
void fetch_with_wget(const ChannelCall& call);
void fetch_with_libcurl(const ChannelCall& call);

// `bytes` of `expected`, the percent whole and at most `cap`.
jobs::Progress share_of(std::uint64_t bytes, std::uint64_t expected, std::uint64_t cap);
// `bytes` of a size nobody announced.
jobs::Progress bytes_so_far(std::uint64_t bytes);
// A stage with the percent alone (0 at the start, 100 at the end).
jobs::Progress at_percent(double percent);
// A time limit as curl and wget read it: whole seconds, or seconds with a fraction.
std::string seconds_arg(std::chrono::milliseconds limit);
// A program's error output as one line of the final error: its non-empty lines
// joined by blanks; only those starting with `only_prefix` when there are such.
std::string one_line(std::string_view text, std::string_view only_prefix = {});
std::string scheme_rule(bool allow_http);

}  // namespace tarvelo::core
