#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/telegram/bot_api.h"

namespace tarvelo::core {

// What became of a link handed to the download screen.
enum class HandOver {
    started,       // a free slot took it and its current_task is set
    no_free_slot,  // every slot was busy
    refused,       // a free slot was found but the screen refused the link
};

// What the bot needs of the window; the bot screen implements it, tests give a fake.
// It must outlive the TelegramBot that uses it.
class BotHost {
  public:
    virtual ~BotHost() = default;

    // Any thread; return at once, posting to the Tk thread themselves. The bot calls them
    // under its lock, so they never call back into it.
    // One activity-log line (the screen puts the time in front).
    virtual void log(const std::string& message) = 0;
    // The bot ended with a failure, whose "Error: ..." line is already logged: the screen
    // returns to stopped.
    virtual void report_error(const std::string& message) = 0;
    // Runs `fn` on the Tk thread later; false when it never will.
    virtual bool post(std::function<void()> fn) = 0;

    // Tk thread only, called from posts; each must return promptly.
    // Puts the link into the first slot without a current task and starts it there.
    virtual HandOver hand_over(const std::string& url) = 0;
    // The number of slots whose current_task is set.
    virtual int active_downloads() = 0;
    // The title of every history entry, oldest first; nullopt where an entry has none.
    virtual std::vector<std::optional<std::string>> history_titles() = 0;
};

// The values a run keeps for its whole life.
struct BotStart {
    std::string token;
    std::int64_t allowed_chat = 0;
    // The text of ai_tg_connected in the interface language, looked up at Start.
    std::string connected_text;
};

// The checked values of the bot screen's entries, or the status-line key that refuses
// them: "ai_tg_no_token" for a blank token, "ai_tg_no_chat_id" for a chat id that is not
// a signed 64-bit decimal integer (see parse_chat_id). A bot without an allowed chat
// would obey anyone who finds it, so it does not start.
struct StartCheck {
    std::optional<BotStart> start;
    std::string error_key;
};
StartCheck check_start(std::string_view token_entry, std::string_view chat_entry,
                       std::string connected_text);

struct BotTimings {
    // How long one getUpdates may wait on the Bot API for news.
    std::chrono::seconds poll_timeout{30};
    // After a failed poll: wait, then multiply the wait, up to the most; a success resets it.
    std::chrono::milliseconds first_backoff{1'000};
    double backoff_factor = 1.5;
    std::chrono::milliseconds max_backoff{30'000};
    // How long a command waits for the Tk thread's answer.
    std::chrono::milliseconds host_answer_limit{10'000};
    // Between the messages of an answer too long for one: the Bot API takes about one
    // message a second in a chat.
    std::chrono::milliseconds piece_interval{1'000};
    // The time limit of the last getUpdates after a stop, which confirms the offset.
    std::chrono::milliseconds final_call_limit{2'000};
};

struct BotOptions {
    BotApiOptions api;
    BotTimings timings;
};

class TelegramBot;

namespace detail {
// The lock and signal shared by every run of one TelegramBot.
struct BotShared {
    std::mutex mutex;
    std::condition_variable changed;
};
}  // namespace detail

// One run of the bot, from Start to its end: the screen's `_ai_tg_loop`. Made by Start
// before its thread begins, so a Stop reaches the run in every phase of its life.
class BotRun {
  public:
    BotRun(std::shared_ptr<detail::BotShared> shared, const std::string& token, BotApiOptions api);
    BotRun(const BotRun&) = delete;
    BotRun& operator=(const BotRun&) = delete;

    // Any thread, never waits: the run makes no further request but the one that
    // confirms its offset, runs no further command, logs nothing more, and ends.
    void stop() noexcept;
    bool stopping() const;
    // True once the run's thread has finished its work.
    bool ended() const;
    // Waits up to `limit` for the end; true when it came.
    bool wait_ended(std::chrono::milliseconds limit) const;

  private:
    friend class BotWorker;
    friend class TelegramBot;

    std::shared_ptr<detail::BotShared> _shared;
    BotApiClient _api;
    // Guarded by _shared->mutex.
    bool _stopping = false;
    bool _ended = false;
};

// The bot service: starts runs, each on a thread of its own. A new run first stops the
// run started before it and waits for that one's end, so one token never has two pollers.
class TelegramBot {
  public:
    explicit TelegramBot(BotHost& host, BotOptions options = {});
    // Stops every run and waits for their threads (at most the final call's limit).
    ~TelegramBot();
    TelegramBot(const TelegramBot&) = delete;
    TelegramBot& operator=(const TelegramBot&) = delete;

    // Tk thread. Returns at once with the new run's handle.
    std::shared_ptr<BotRun> start(BotStart values);

  private:
    struct Thread {
        std::shared_ptr<BotRun> run;
        std::thread thread;
    };

    BotHost& _host;
    BotOptions _options;
    std::shared_ptr<detail::BotShared> _shared = std::make_shared<detail::BotShared>();
    std::vector<Thread> _threads;
};

}  // namespace tarvelo::core
