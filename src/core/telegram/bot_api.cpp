/*
 * Sends one Bot API request at a time through libcurl and turns the outcome into either the
 * answer's `result` or an exception. Each call sets up the easy handle afresh, lends the callbacks
 * an Exchange on its own stack, and drives the transfer through the multi handle, whose poll
 * another thread can wake. The handles live as long as the client, so a connection can be used
 * again. Text that comes from libcurl or from an answer passes through redact_token before it is
 * thrown.
 */
#include "core/telegram/bot_api.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "build_config.h"
#include "core/constants.h"
#include "support/log.h"

namespace tarvelo::core {
namespace {

// An answer larger than this is no Bot API answer we asked for.
constexpr std::size_t MAX_ANSWER = 8 * 1024 * 1024;

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_token_char(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ':' ||
           c == '_' || c == '-';
}

// A token always stays one path segment, whatever was typed into its entry.
std::string path_segment(std::string_view token) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : token) {
        if (is_token_char(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

// What one call shares with libcurl's callbacks.
struct Exchange {
    std::string_view body;
    std::size_t body_at = 0;
    bool body_sent = false;
    std::string answer;
    bool answer_too_large = false;
};

std::size_t read_body(char* into, std::size_t size, std::size_t count, void* user) noexcept {
    auto& exchange = *static_cast<Exchange*>(user);
    // Never more than libcurl has room for, nor more than is left: with 10 bytes left and room for
    // 4, three calls give 4, 4 and 2, and the third sets body_sent.
    const std::size_t n = std::min(size * count, exchange.body.size() - exchange.body_at);
    std::memcpy(into, exchange.body.data() + exchange.body_at, n);
    exchange.body_at += n;
    if (exchange.body_at == exchange.body.size())
        exchange.body_sent = true;
    return n;
}

std::size_t write_answer(char* data, std::size_t, std::size_t size, void* user) noexcept {
    auto& exchange = *static_cast<Exchange*>(user);
    // Checked before the append, so `answer` never grows past the limit. The error return makes
    // libcurl end the transfer, and the flag lets call() name the real reason in place of a
    // general write error.
    if (exchange.answer.size() + size > MAX_ANSWER) {
        exchange.answer_too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    exchange.answer.append(data, size);
    return size;
}

std::string text_of(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

// The Bot API's own account of a failed call, as an error.
BotApiError refusal(long http_status, const nlohmann::json& answer, std::string_view token) {
    int status = static_cast<int>(http_status);
    std::string description;
    std::optional<int> retry_after;
    if (answer.is_object()) {
        description = text_of(answer, "description");
        const auto code = answer.find("error_code");
        // An error code in the body counts only when the HTTP status reports no failure itself:
        // HTTP 200 with error_code 429 gives status 429, while HTTP 502 stays 502 whatever the
        // body says.
        if (status < 400 && code != answer.end() && code->is_number_integer())
            status = code->get<int>();
        const auto parameters = answer.find("parameters");
        if (parameters != answer.end() && parameters->is_object()) {
            const auto retry = parameters->find("retry_after");
            if (retry != parameters->end() && retry->is_number_integer())
                retry_after = std::max(0, retry->get<int>());
        }
    }
    const std::string detail = description.empty() ? "HTTP " + std::to_string(status) : description;
    std::string text;
    // Tested first, so a 401 or 404 counts as a rejected token even when its body is not JSON.
    if (status == 401 || status == 404) {
        text = "The Bot API rejected the bot token (" + detail + ")";
    } else if (!answer.is_object()) {
        text = "The Bot API sent an answer that could not be read (HTTP " +
               std::to_string(http_status) + ")";
    } else {
        text = "The Bot API answered: " + detail;
    }
    return BotApiError(redact_token(std::move(text), token), status, retry_after);
}

}  // namespace

struct BotApiClient::Handles {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;

    // The easy handle goes before the multi handle, and the header list last, because libcurl does
    // not copy that list and the easy handle still points to it.
    ~Handles() {
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
        curl_slist_free_all(headers);
    }
};

std::string default_bot_api_base() {
    return build_config::TELEGRAM_API;
}

BotApiClient::BotApiClient(std::string token, BotApiOptions options)
    : _token(std::move(token)),
      _options(std::move(options)),
      _handles(std::make_unique<Handles>()) {
    init_curl_once();
    _handles->multi = curl_multi_init();
    _handles->easy = curl_easy_init();
    _handles->headers = curl_slist_append(nullptr, "Content-Type: application/json");
    // No "Expect: 100-continue" round trip before a longer message.
    _handles->headers = curl_slist_append(_handles->headers, "Expect:");
}

BotApiClient::~BotApiClient() = default;

void BotApiClient::interrupt() noexcept {
    // The flag is set before the wake-up, so the loop in call() finds it when its poll returns. A
    // wake-up that comes just before the poll is kept by libcurl and ends that poll at once.
    // Nothing clears the flag again, so the client stays interrupted.
    _interrupted = true;
    if (_handles->multi)
        curl_multi_wakeup(_handles->multi);
}

nlohmann::json BotApiClient::call(std::string_view method, const nlohmann::json& params,
                                  std::optional<std::chrono::milliseconds> limit,
                                  Interruptible interruptible) {
    const bool may_interrupt = interruptible == Interruptible::yes;
    // Cleared before the first throw, so a call that fails early does not leave the previous
    // call's value in last_request_sent().
    _last_request_sent = false;
    if (may_interrupt && _interrupted)
        throw BotApiInterrupted();
    if (!_handles->multi || !_handles->easy || !_handles->headers)
        throw BotApiError("The HTTPS client could not be initialised", 0);
    if (support::url_scheme(_options.base) != "https")
        throw BotApiError("The Bot API address must be an https address", 0);

    const std::string url =
        _options.base + "/bot" + path_segment(_token) + "/" + std::string(method);
    const std::string body = params.dump();
    Exchange exchange;
    exchange.body = body;
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* easy = _handles->easy;
    // Resetting drops the options of the last call, with their pointers to locals that are gone,
    // but keeps open connections. Whatever the transfer needs therefore has to be set again below.
    curl_easy_reset(easy);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    // A redirect comes back as a plain answer with its own status and ends in refusal(), so token
    // and body are not sent on to another address.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (_options.trust.ca_file)
        curl_easy_setopt(easy, CURLOPT_CAINFO, _options.trust.ca_file->c_str());
    const std::string agent = std::string(APP_NAME_PRO) + "/" + std::string(APP_VERSION);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, _handles->headers);
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // The body is pulled through read_body instead of being handed over whole, because that is how
    // body_sent learns that libcurl took the last byte.
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, read_body);
    curl_easy_setopt(easy, CURLOPT_READDATA, &exchange);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write_answer);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(_options.connect_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(limit.value_or(_options.request_timeout).count()));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);

    CURLM* multi = _handles->multi;
    curl_multi_add_handle(multi, easy);
    std::optional<CURLcode> result;
    bool interrupted = false;
    while (!result) {
        // Leaves by a flag, not by a throw: the easy handle must first be taken out of the multi
        // handle, or it would still be attached, with pointers to this call's locals, when the
        // next call starts.
        if (may_interrupt && _interrupted) {
            interrupted = true;
            break;
        }
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            result = CURLE_FAILED_INIT;
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                result = message->data.result;
        }
        // Returns at once for curl_multi_wakeup, so a stop is seen in every phase.
        if (!result)
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    curl_multi_remove_handle(multi, easy);
    _last_request_sent = exchange.body_sent;
    if (interrupted)
        throw BotApiInterrupted();
    if (*result != CURLE_OK) {
        const std::string reason = exchange.answer_too_large ? "the answer was too large"
                                   : error_text[0] != '\0'
                                       ? std::string(error_text)
                                       : std::string(curl_easy_strerror(*result));
        throw BotApiError(redact_token("Could not reach the Bot API: " + reason, _token), 0);
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    // With exceptions turned off, a body that is not JSON gives a discarded value, which is no
    // object and so reaches refusal() as null.
    const auto answer = nlohmann::json::parse(exchange.answer, nullptr, false);
    if (status == 200 && answer.is_object() && answer.contains("result")) {
        const auto ok = answer.find("ok");
        if (ok != answer.end() && ok->is_boolean() && ok->get<bool>())
            return answer["result"];
    }
    throw refusal(status, answer.is_discarded() ? nlohmann::json() : answer, _token);
}

std::string redact_token(std::string text, std::string_view token) {
    // An empty token would be found at every position and replaced without end.
    if (!token.empty()) {
        for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at))
            text.replace(at, token.size(), "<token>");
        // An address holds the encoded form, so a token typed with a space in it shows there as
        // %20, which the first pass does not find.
        const std::string escaped = path_segment(token);
        for (auto at = text.find(escaped); at != std::string::npos; at = text.find(escaped, at))
            text.replace(at, escaped.size(), "<token>");
    }
    return support::redact_secrets(std::move(text));
}

}  // namespace tarvelo::core
