/*
 * Runs a download program while checking that its output file grows fast enough, and fits time
 * limits to the caller's deadline.
 */
#include <algorithm>
#include <system_error>

#include "core/fetch/channels.h"
#include "support/speed_watch.h"

namespace tarvelo::core {

std::chrono::milliseconds within_deadline(const ChannelCall& call,
                                          std::chrono::milliseconds limit) {
    if (!call.deadline)
        return limit;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *call.deadline - std::chrono::steady_clock::now());
    // With a limit of 30000 ms and 12000 left this gives 12000; a deadline already passed gives 1,
    // not zero or a negative time.
    return std::max(std::chrono::milliseconds(1), std::min(limit, left));
}

WatchedExit run_watched(const ChannelCall& call, const support::ChildOptions& options,
                        const std::function<void()>& each_poll) {
    support::SpeedWatch watch(call.options.limits.speed_floor);
    WatchedExit result;
    const auto collect = [&result](std::string_view line, support::Stream from) {
        if (from == support::Stream::err)
            result.err.append(line).append("\n");
    };
    support::Child child = support::Child::spawn(options);
    std::optional<support::ChildExit> exit;
    // The loop ends only with an exit result, so a child stopped for slowness is still read until
    // it has gone.
    while (!(exit = child.read_lines_for(collect, call.options.limits.poll))) {
        if (each_poll)
            each_poll();
        std::error_code error;
        const auto bytes = std::filesystem::file_size(call.tmp, error);
        // A file that cannot be measured yet counts as 0 bytes. The flag limits terminate and the
        // text to the first slow verdict.
        if (!result.too_slow && !watch.keeps_up(error ? 0 : bytes)) {
            result.too_slow = true;
            result.too_slow_text = watch.failure_text();
            child.terminate();
        }
    }
    result.exit = *exit;
    return result;
}

}  // namespace tarvelo::core
