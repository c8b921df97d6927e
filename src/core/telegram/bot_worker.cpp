/*
 * Runs one bot on its own thread: it waits for older runs to end, polls for updates and carries
 * out commands in turn. The mutex in `_run->_shared` guards the stop and end flags and the host's
 * answers, and `changed` wakes the waits on them. Questions for the host go through ask(), which
 * posts them and waits. `_offset` and `_confirmed` record what was taken and what the Bot API has
 * been told, and a last call settles the difference before the run is marked ended.
 */
#include "core/telegram/bot_worker.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/telegram/bot_texts.h"
#include "core/telegram/message_pieces.h"
#include "support/log.h"

namespace tarvelo::core {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const support::Logger LOG("telegram");

std::string seconds_text(std::chrono::milliseconds time) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(time).count());
    return text;
}

}  // namespace

BotWorker::BotWorker(BotHost& host, std::shared_ptr<BotRun> run,
                     std::vector<std::shared_ptr<BotRun>> previous, BotStart start,
                     BotTimings timings, std::int64_t started_at)
    : _host(host),
      _run(std::move(run)),
      _previous(std::move(previous)),
      _start(std::move(start)),
      _timings(timings),
      _started_at(started_at) {}

void BotWorker::operator()() noexcept {
    try {
        if (wait_for_previous())
            serve();
    } catch (const BotApiInterrupted&) {
        // A stop: nothing to report.
    } catch (const std::exception& error) {
        fail(error.what());
    } catch (...) {
        fail("An unexpected failure ended the bot");
    }
    // Comes before `_ended` is set: a later run starts polling once it sees that flag, and this
    // may be one more getUpdates.
    confirm_offset();
    const std::lock_guard lock(_run->_shared->mutex);
    _run->_ended = true;
    _run->_shared->changed.notify_all();
}

// Runs started before this one may still be ending (their last getUpdates); two polls
// for one token would cut each other off.
bool BotWorker::wait_for_previous() {
    std::unique_lock lock(_run->_shared->mutex);
    // Reads the older runs' `_ended` under this run's mutex and is woken by this run's `changed`,
    // so the runs must have one `_shared` in common. A stop ends the wait even while older runs go
    // on.
    _run->_shared->changed.wait(lock, [&] {
        return _run->_stopping || std::all_of(_previous.begin(), _previous.end(),
                                              [](const auto& run) { return run->_ended; });
    });
    _previous.clear();
    return !_run->_stopping;
}

// Returns when stopped and throws when the bot cannot go on. Only a failed poll is tried again: a
// failure of getMe or deleteWebhook leaves this method and ends the run.
void BotWorker::serve() {
    if (!say(_start.connected_text))
        return;
    const json me = _run->_api.call("getMe", json::object());
    if (me.is_object() && me.contains("username") && me["username"].is_string())
        _username = me["username"].get<std::string>();
    // A webhook left set would make every getUpdates fail.
    _run->_api.call("deleteWebhook", {{"drop_pending_updates", false}});

    std::chrono::milliseconds backoff{0};
    while (!_run->stopping()) {
        json updates;
        try {
            updates = get_updates();
        } catch (const BotApiError& error) {
            if (error.token_rejected())
                throw;
            const auto wait = wait_after(error, backoff);
            LOG.warn(redacted(std::string("Polling failed; trying again in ") + seconds_text(wait) +
                              ": " + error.what()));
            if (!pause(wait))
                return;
            continue;
        }
        backoff = 0ms;
        take_offsets(updates);
        for (const auto& update : updates) {
            if (_run->stopping())
                return;
            handle(update);
        }
    }
}

// A wait set by the Bot API is used as it is and leaves `backoff` unchanged. Otherwise the steps
// grow up to the cap: a first step of 2 s, a factor of 2 and a cap of 10 s would give 2, 4, 8, 10,
// 10. Zero means that no step was taken since the last good poll.
std::chrono::milliseconds BotWorker::wait_after(const BotApiError& error,
                                                std::chrono::milliseconds& backoff) const {
    if (error.retry_after())
        return std::chrono::seconds(*error.retry_after());
    backoff = backoff == 0ms
                  ? _timings.first_backoff
                  : std::min(_timings.max_backoff, std::chrono::milliseconds(static_cast<long long>(
                                                       backoff.count() * _timings.backoff_factor)));
    return backoff;
}

// Taken before any command runs: a command that fails or is stopped halfway is not
// fetched and run again.
void BotWorker::take_offsets(const json& updates) {
    for (const auto& update : updates) {
        if (update.is_object() && update.contains("update_id") &&
            update["update_id"].is_number_integer()) {
            // Updates 70 and 72 give 73. The maximum keeps the offset from going back if a lower
            // id comes later.
            _offset = std::max(_offset, update["update_id"].get<std::int64_t>() + 1);
        }
    }
}

json BotWorker::get_updates() {
    json params = {{"timeout", _timings.poll_timeout.count()},
                   {"allowed_updates", json::array({"message"})}};
    if (_offset != 0)
        params["offset"] = _offset;
    const std::int64_t carried = _offset;
    const auto limit = _run->_api.options().request_timeout + _timings.poll_timeout;
    try {
        json updates = _run->_api.call("getUpdates", params, limit);
        _confirmed = carried;
        if (!updates.is_array())
            throw BotApiError("The Bot API sent an answer that could not be read", 200);
        return updates;
    } catch (...) {
        // The request may have arrived although its answer was lost, so the offset it carried
        // counts as confirmed.
        if (_run->_api.last_request_sent())
            _confirmed = carried;
        throw;
    }
}

void BotWorker::handle(const json& update) {
    const auto command = parse_command(update, _username);
    // Commands sent while no bot ran are confirmed but not run.
    if (!command || command->date < _started_at)
        return;
    const std::string& name = command->name;
    // Answered before the chat is compared, so these two work from any chat; the commands below
    // need the allowed one.
    if (name == "start" || name == "help") {
        reply(*command, bot_texts::HELP);
        return;
    }
    const bool known = name == "download" || name == "status" || name == "list";
    // Every other chat is answered nothing and leaves no trace.
    if (!known || command->chat_id != _start.allowed_chat)
        return;
    if (name == "download") {
        download(*command);
    } else if (name == "status") {
        status(*command);
    } else {
        list(*command);
    }
}

// The hand-over runs first, so the chat hears of a start only when a slot took the link.
void BotWorker::download(const BotCommand& command) {
    if (command.args.empty()) {
        reply(command, bot_texts::USAGE);
        return;
    }
    const std::string link = command.args.front();
    if (!say(std::string(bot_texts::DOWNLOAD_REQUEST) + link))
        return;
    const auto outcome = ask<HandOver>([link](BotHost& host) { return host.hand_over(link); });
    if (!outcome) {
        no_answer(command);
        return;
    }
    std::string line;
    std::string answer;
    switch (*outcome) {
        case HandOver::started:
            line = std::string(bot_texts::DOWNLOAD_STARTED) + link;
            answer = std::string(bot_texts::STARTING_DOWNLOAD) + link;
            break;
        case HandOver::no_free_slot:
            line = answer = std::string(bot_texts::NO_FREE_SLOT);
            break;
        case HandOver::refused:
            line = answer = std::string(bot_texts::DOWNLOAD_REFUSED) + link;
            break;
    }
    if (say(line))
        reply(command, answer);
}

void BotWorker::status(const BotCommand& command) {
    const auto active = ask<int>([](BotHost& host) { return host.active_downloads(); });
    if (active) {
        reply(command, bot_texts::status_reply(*active));
    } else {
        no_answer(command);
    }
}

void BotWorker::list(const BotCommand& command) {
    using Titles = std::vector<std::optional<std::string>>;
    const auto titles = ask<Titles>([](BotHost& host) { return host.history_titles(); });
    if (!titles) {
        no_answer(command);
        return;
    }
    const auto pieces = message_pieces(bot_texts::list_reply(*titles));
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0 && !pause(_timings.piece_interval))
            return;
        reply(command, pieces[i]);
    }
}

// Only the activity log hears of it, not the chat. NO_ANSWER ends in a slash, so the name
// completes it, as in "/status".
void BotWorker::no_answer(const BotCommand& command) {
    say(std::string(bot_texts::NO_ANSWER) + command.name);
}

void BotWorker::reply(const BotCommand& command, std::string_view text) {
    const json params = {
        {"chat_id", command.chat_id},
        {"text", text},
        {"reply_parameters",
         {{"message_id", command.message_id}, {"allow_sending_without_reply", true}}}};
    // An interrupt is no BotApiError and passes through this handler, so a stop still unwinds to
    // operator().
    try {
        _run->_api.call("sendMessage", params);
    } catch (const BotApiError& error) {
        // A lost answer does not end the bot.
        LOG.warn(redacted(std::string("An answer could not be sent: ") + error.what()));
    }
}

// Updates taken after the last getUpdates that reached the Bot API would come again at
// the next start unless one more call confirms them.
void BotWorker::confirm_offset() noexcept {
    // If the last poll carried 70 and brought updates up to 72, `_offset` is 73 and `_confirmed`
    // 70, so one more call is due. Equal values mean the Bot API already knows.
    if (_offset == 0 || _offset == _confirmed)
        return;
    try {
        // The client may already be interrupted by the stop, so only an uninterruptible call gets
        // through. The answer is dropped: updates in it were never taken and come again at the
        // next start.
        _run->_api.call("getUpdates", {{"offset", _offset}, {"timeout", 0}},
                        _timings.final_call_limit, BotApiClient::Interruptible::no);
    } catch (const std::exception& error) {
        LOG.info(redacted(std::string("The last updates could not be confirmed: ") + error.what()));
    }
}

bool BotWorker::say(const std::string& line) {
    // Check and log happen under one lock, so no line can follow once `_stopping` is set under it.
    // The host's log() must therefore not wait for a thread that needs this mutex.
    const std::lock_guard lock(_run->_shared->mutex);
    if (_run->_stopping)
        return false;
    _host.log(redacted(line));
    return true;
}

void BotWorker::fail(const std::string& text) {
    const std::string reason = redacted(text);
    LOG.warn("The bot ended: " + reason);
    const std::lock_guard lock(_run->_shared->mutex);
    // After a stop the failure stays in the program's log and is not shown. Otherwise setting
    // `_stopping` here makes later say() and pause() calls give up as after a stop.
    if (_run->_stopping)
        return;
    _run->_stopping = true;
    _host.log(std::string(bot_texts::ERROR_PREFIX) + reason);
    _host.report_error(reason);
}

bool BotWorker::pause(std::chrono::milliseconds time) {
    std::unique_lock lock(_run->_shared->mutex);
    return !_run->_shared->changed.wait_for(lock, time, [&] { return _run->_stopping; });
}

template <typename T>
std::optional<T> BotWorker::ask(std::function<T(BotHost&)> question) {
    struct Answer {
        bool abandoned = false;
        bool answered = false;
        std::optional<T> value;
    };
    // Shared with the posted question, like `shared`, because that may run after this call has
    // timed out and its locals are gone.
    auto answer = std::make_shared<Answer>();
    const auto shared = _run->_shared;
    BotHost& host = _host;
    // The host is touched only while the question is wanted: every ask abandons its
    // question before it returns, so a post that runs after the bot has gone does nothing.
    const bool posted = _host.post([shared, answer, &host, question = std::move(question)] {
        {
            // Held only for the check, not while the question runs, so a slow question does not
            // keep other threads from the mutex.
            const std::lock_guard lock(shared->mutex);
            if (answer->abandoned)
                return;
        }
        std::optional<T> value;
        // A question that throws still counts as answered, with no value, so the worker wakes at
        // once and does not wait out the limit.
        try {
            value = question(host);
        } catch (...) {
        }
        const std::lock_guard lock(shared->mutex);
        answer->value = std::move(value);
        answer->answered = true;
        shared->changed.notify_all();
    });
    if (!posted)
        return std::nullopt;
    std::unique_lock lock(shared->mutex);
    shared->changed.wait_for(lock, _timings.host_answer_limit,
                             [&] { return answer->answered || _run->_stopping; });
    answer->abandoned = true;
    // A stop wins over an answer that is already there; after a time-out `value` is still empty.
    return _run->_stopping ? std::nullopt : answer->value;
}

std::string BotWorker::redacted(std::string text) const {
    return redact_token(std::move(text), _start.token);
}

}  // namespace tarvelo::core
