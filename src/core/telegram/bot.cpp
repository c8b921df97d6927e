/*
 * Checks the start values and manages the bot's runs, each a shared handle plus a thread that
 * executes a worker. Starting a run asks the earlier ones to stop and gives their handles to the
 * new worker, so the caller is not held up by them. The runs of one bot share a mutex and a
 * condition variable, which guard the stop and end flags and wake whoever waits on them.
 */
#include "core/telegram/bot.h"

#include <set>

#include "core/telegram/bot_worker.h"
#include "core/telegram/commands.h"
#include "support/log.h"
#include "support/text.h"

namespace tarvelo::core {
namespace {

// Every token a run was started with is hidden from the program's log from then on, in
// whatever shape it has.
void hide_in_log(const std::string& token) {
    static std::mutex mutex;
    static std::set<std::string> hidden;
    const std::lock_guard lock(mutex);
    // A token seen before adds no second redactor, so repeated starts do not lengthen the chain.
    if (!hidden.insert(token).second)
        return;
    support::add_log_redactor(
        [token](std::string text) { return redact_token(std::move(text), token); });
}

std::int64_t seconds_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

StartCheck check_start(std::string_view token_entry, std::string_view chat_entry,
                       std::string connected_text) {
    // The token is judged first: with both entries blank, the token's key is the one returned.
    const std::string token(support::stripped(token_entry));
    if (token.empty())
        return {std::nullopt, "ai_tg_no_token"};
    const auto chat = parse_chat_id(chat_entry);
    if (!chat)
        return {std::nullopt, "ai_tg_no_chat_id"};
    return {BotStart{
                .token = token, .allowed_chat = *chat, .connected_text = std::move(connected_text)},
            ""};
}

BotRun::BotRun(std::shared_ptr<detail::BotShared> shared, const std::string& token,
               BotApiOptions api)
    : _shared(std::move(shared)), _api(token, std::move(api)) {}

void BotRun::stop() noexcept {
    {
        const std::lock_guard lock(_shared->mutex);
        _stopping = true;
        _shared->changed.notify_all();
    }
    // Called after the lock is released, so the interruption never runs while the shared mutex is
    // held.
    _api.interrupt();
}

bool BotRun::stopping() const {
    const std::lock_guard lock(_shared->mutex);
    return _stopping;
}

bool BotRun::ended() const {
    const std::lock_guard lock(_shared->mutex);
    return _ended;
}

bool BotRun::wait_ended(std::chrono::milliseconds limit) const {
    std::unique_lock lock(_shared->mutex);
    // A stop also signals this condition, so the wait goes on until the end flag is set or the
    // limit passes.
    return _shared->changed.wait_for(lock, limit, [&] { return _ended; });
}

TelegramBot::TelegramBot(BotHost& host, BotOptions options)
    : _host(host), _options(std::move(options)) {}

TelegramBot::~TelegramBot() {
    // All runs are told to stop before the first join, so they wind down side by side and not one
    // after another.
    for (auto& entry : _threads)
        entry.run->stop();
    for (auto& entry : _threads)
        entry.thread.join();
}

std::shared_ptr<BotRun> TelegramBot::start(BotStart values) {
    // Done before the run exists, so the redactor is in place for whatever the run logs.
    hide_in_log(values.token);
    // Threads whose run has ended are joined at once; the others stay for later.
    std::erase_if(_threads, [](Thread& entry) {
        if (!entry.run->ended())
            return false;
        entry.thread.join();
        return true;
    });
    std::vector<std::shared_ptr<BotRun>> previous;
    for (auto& entry : _threads) {
        entry.run->stop();
        previous.push_back(entry.run);
    }
    auto run = std::make_shared<BotRun>(_shared, values.token, _options.api);
    // Moves the values away, so the token has to be read for the run before this.
    BotWorker worker(_host, run, previous, std::move(values), _options.timings, seconds_now());
    _threads.push_back({run, std::thread(std::move(worker))});
    return run;
}

}  // namespace tarvelo::core
