#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/http_client.h"

namespace tarvelo::core {

// A Bot API call that failed. what() is a sentence without the token or the address.
class BotApiError : public std::runtime_error {
  public:
    // `status` is the HTTP status of an answer, 0 when none came (network failure).
    BotApiError(std::string text, int status, std::optional<int> retry_after = std::nullopt)
        : std::runtime_error(std::move(text)), _status(status), _retry_after(retry_after) {}

    int status() const noexcept { return _status; }
    // Seconds the Bot API asked us to wait (an answer with status 429).
    std::optional<int> retry_after() const noexcept { return _retry_after; }
    // 401 and 404: the token is wrong or revoked; repeating cannot help.
    bool token_rejected() const noexcept { return _status == 401 || _status == 404; }

  private:
    int _status;
    std::optional<int> _retry_after;
};

// The call was abandoned because interrupt() was called.
class BotApiInterrupted : public std::runtime_error {
  public:
    BotApiInterrupted() : std::runtime_error("The bot was stopped") {}
};

// The base address fixed when the program was built.
std::string default_bot_api_base();

struct BotApiOptions {
    // https only; tests point it at a local server trusted through `trust`.
    std::string base = default_bot_api_base();
    support::TlsTrust trust;
    std::chrono::milliseconds connect_timeout{10'000};
    // The longest a call may take; a long poll adds the time the Bot API may hold it.
    std::chrono::milliseconds request_timeout{15'000};
};

// Calls Bot API methods for one token: POST with a JSON body to
// <base>/bot<token>/<method>, over one connection kept between calls. Nothing it logs or
// throws holds the address, a request line or the token; libcurl's verbose output is off.
//
// Threads: call() on one thread at a time; interrupt() from any thread, at any time.
class BotApiClient {
  public:
    BotApiClient(std::string token, BotApiOptions options);
    ~BotApiClient();
    BotApiClient(const BotApiClient&) = delete;
    BotApiClient& operator=(const BotApiClient&) = delete;

    // Whether a call may be ended by interrupt(): every call but the last words after a stop.
    enum class Interruptible { yes, no };

    // The method's `result`, within `limit` (by default the options' request_timeout; a
    // long poll adds its own waiting time). Throws BotApiError, or BotApiInterrupted once
    // interrupt() was called (at once, whatever phase the call is in).
    nlohmann::json call(std::string_view method, const nlohmann::json& params,
                        std::optional<std::chrono::milliseconds> limit = std::nullopt,
                        Interruptible interruptible = Interruptible::yes);

    const BotApiOptions& options() const { return _options; }

    // True when the last call's request left whole, even if its answer never came: the Bot
    // API then had what it carried (an offset confirms updates as the request arrives).
    bool last_request_sent() const noexcept { return _last_request_sent; }

    // Ends the running call and makes every later interruptible call end at once.
    void interrupt() noexcept;

  private:
    struct Handles;
    std::string _token;
    BotApiOptions _options;
    std::unique_ptr<Handles> _handles;
    std::atomic<bool> _interrupted{false};
    bool _last_request_sent = false;
};

// `text` with the token, and anything shaped like a bot token, hidden.
std::string redact_token(std::string text, std::string_view token);

}  // namespace tarvelo::core
