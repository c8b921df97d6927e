#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/telegram/bot.h"
#include "core/telegram/commands.h"

namespace tarvelo::core {

// The body of one run's thread: getMe, deleteWebhook, then long polls until a stop or a
// failure, running each command as it comes, one at a time.
class BotWorker {
  public:
    // `previous`: the runs started before, which must end before this one polls.
    BotWorker(BotHost& host, std::shared_ptr<BotRun> run,
              std::vector<std::shared_ptr<BotRun>> previous, BotStart start, BotTimings timings,
              std::int64_t started_at);

    void operator()() noexcept;

  private:
    bool wait_for_previous();
    void serve();
    nlohmann::json get_updates();
    // After a failed poll: what the Bot API asked for, else the next step of `backoff`.
    std::chrono::milliseconds wait_after(const BotApiError& error,
                                         std::chrono::milliseconds& backoff) const;
    void take_offsets(const nlohmann::json& updates);
    void handle(const nlohmann::json& update);
    void download(const BotCommand& command);
    void status(const BotCommand& command);
    void list(const BotCommand& command);
    void reply(const BotCommand& command, std::string_view text);
    void no_answer(const BotCommand& command);
    void confirm_offset() noexcept;

    // An activity-log line; false, and nothing logged, once the run is stopping.
    bool say(const std::string& line);
    // The run's failure: its "Error: " line and the report to the screen.
    void fail(const std::string& text);
    // Waits `time`; false when a stop came meanwhile.
    bool pause(std::chrono::milliseconds time);
    // Asks the Tk thread and waits for the answer, at most host_answer_limit; nullopt
    // when none came in time or the run was stopped. A question still queued then is
    // never asked.
    template <typename T>
    std::optional<T> ask(std::function<T(BotHost&)> question);

    std::string redacted(std::string text) const;

    BotHost& _host;
    std::shared_ptr<BotRun> _run;
    std::vector<std::shared_ptr<BotRun>> _previous;
    const BotStart _start;
    const BotTimings _timings;
    // Commands dated before this (seconds since the epoch) were sent while no bot ran.
    const std::int64_t _started_at;
    std::string _username;
    // The offset the next getUpdates carries: the last update id taken + 1.
    std::int64_t _offset = 0;
    // The offset the last getUpdates that reached the Bot API carried.
    std::int64_t _confirmed = 0;
};

}  // namespace tarvelo::core
