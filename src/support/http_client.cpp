#include "support/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>

#include "support/text.h"

namespace tarvelo::support {
namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct UrlDeleter {
    void operator()(CURLU* handle) const noexcept { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct CurlText {
    void operator()(char* text) const noexcept { curl_free(text); }
};
using CurlString = std::unique_ptr<char, CurlText>;

// libcurl's global set-up is not safe to race with the first handle of another thread.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw HttpError("The HTTPS client could not be initialised");
        }
    });
}

EasyHandle new_easy() {
    init_curl_once();
    EasyHandle handle(curl_easy_init());
    if (!handle) {
        throw HttpError("The HTTPS client could not be initialised");
    }
    return handle;
}

UrlHandle parse_url(const std::string& url) {
    UrlHandle handle(curl_url());
    if (!handle) {
        throw HttpError("Out of memory while reading an address");
    }
    const auto code =
        curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (code != CURLUE_OK) {
        throw HttpError(std::string("Not a valid address: ") + curl_url_strerror(code));
    }
    return handle;
}

std::string get_part(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    const auto code = curl_url_get(url, part, &text, 0);
    CurlString owner(text);
    if (code != CURLUE_OK) {
        throw HttpError(std::string("Not a valid address: ") + curl_url_strerror(code));
    }
    return text;
}

using Clock = std::chrono::steady_clock;

// What a transfer shares with its callbacks; they run inside curl_easy_perform.
struct Transfer {
    CURL* handle;
    const BodySink& sink;
    std::chrono::milliseconds idle_timeout;
    const std::function<void(const HttpResponse&)>* on_response = nullptr;
    std::exception_ptr error = nullptr;
    HttpResponse response = {};
    bool response_told = false;
    curl_off_t received = 0;
    Clock::time_point last_data = Clock::now();
    bool idled_out = false;
    SpeedWatch watch{SpeedFloor{}};
    bool too_slow = false;
};

// libcurl's own low-speed check averages over several seconds, so a server that
// sends a little and then nothing would get far more than the limit.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) noexcept {
    auto& transfer = *static_cast<Transfer*>(user);
    const auto now = Clock::now();
    if (received != transfer.received) {
        transfer.received = received;
        transfer.last_data = now;
    } else if (now - transfer.last_data > transfer.idle_timeout) {
        transfer.idled_out = true;
        return 1;
    }
    if (!transfer.watch.keeps_up(static_cast<std::uint64_t>(received), now)) {
        transfer.too_slow = true;
        return 1;
    }
    return 0;
}

std::string idle_text(std::chrono::milliseconds limit) {
    const auto seconds = std::chrono::duration<double>(limit).count();
    char text[64];
    std::snprintf(text, sizeof text, "No data arrived for %g second%s", seconds,
                  seconds == 1 ? "" : "s");
    return text;
}

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Every answer (each redirect, each interim 100) starts again with a status line, so
// what is kept at the end is the last answer's headers.
std::size_t on_header(char* data, std::size_t, std::size_t size, void* user) noexcept {
    auto& response = static_cast<Transfer*>(user)->response;
    try {
        const std::string_view line(data, size);
        if (line.starts_with("HTTP/")) {
            response = HttpResponse{};
            const auto space = line.find(' ');
            if (space != std::string_view::npos) {
                response.status =
                    std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
            }
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            response.headers.emplace_back(lower_case(std::string(trim(line.substr(0, colon)))),
                                          std::string(trim(line.substr(colon + 1))));
        }
        return size;
    } catch (...) {
        return 0;
    }
}

void tell_response(Transfer& transfer) {
    if (transfer.response_told) {
        return;
    }
    transfer.response_told = true;
    if (transfer.on_response && *transfer.on_response) {
        (*transfer.on_response)(transfer.response);
    }
}

std::size_t on_write(char* data, std::size_t, std::size_t size, void* user) noexcept {
    auto& transfer = *static_cast<Transfer*>(user);
    try {
        tell_response(transfer);
        curl_off_t length = -1;
        curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        transfer.sink(std::string_view(data, size),
                      length > 0 ? static_cast<std::uint64_t>(length) : 0);
        return size;
    } catch (...) {
        // Unwinding through libcurl's frames is not allowed: carry it out by hand.
        transfer.error = std::current_exception();
        return CURL_WRITEFUNC_ERROR;
    }
}

const char* start_protocols(Schemes schemes) {
    return schemes == Schemes::https_only ? "https" : "http,https";
}

// A transfer that began on https stays on https whatever the caller allows.
const char* redirect_protocols(const HttpRequest& request) {
    const bool secure_start = url_scheme(request.url) == "https";
    return secure_start ? "https" : start_protocols(request.schemes);
}

void set_options(CURL* handle, const HttpRequest& request, Transfer& transfer, char* error_text) {
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, start_protocols(request.schemes));
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, redirect_protocols(request));
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (request.trust.ca_file) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, request.trust.ca_file->c_str());
    }
    if (!request.user_agent.empty()) {
        curl_easy_setopt(handle, CURLOPT_USERAGENT, request.user_agent.c_str());
    }
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connect_timeout.count()));
    if (request.total_timeout.count() > 0) {
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(request.total_timeout.count()));
    }
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    // Signals for time-outs do not mix with threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
}

void check_scheme(const HttpRequest& request) {
    const auto scheme = url_scheme(request.url);
    const bool allowed =
        scheme == "https" || (scheme == "http" && request.schemes == Schemes::http_and_https);
    if (!allowed) {
        throw HttpError(request.schemes == Schemes::https_only
                            ? "Only https addresses are allowed"
                            : "Only http and https addresses are allowed");
    }
}

// Runs the prepared transfer; throws what the sink threw, or HttpError.
void perform(const HttpRequest& request, Transfer& transfer, const char* error_text) {
    const CURLcode code = curl_easy_perform(transfer.handle);
    if (transfer.error) {
        std::rethrow_exception(transfer.error);
    }
    if (transfer.idled_out) {
        throw HttpError(idle_text(request.idle_timeout));
    }
    if (transfer.too_slow) {
        throw HttpError(transfer.watch.failure_text());
    }
    if (code != CURLE_OK) {
        throw HttpError(error_text[0] != '\0' ? error_text : curl_easy_strerror(code));
    }
}

}  // namespace

void http_get(const HttpRequest& request, const BodySink& on_block) {
    check_scheme(request);
    EasyHandle handle = new_easy();
    Transfer transfer{.handle = handle.get(),
                      .sink = on_block,
                      .idle_timeout = request.idle_timeout,
                      .on_response = &request.on_response,
                      .watch = SpeedWatch(request.speed_floor)};
    char error_text[CURL_ERROR_SIZE] = {};
    set_options(handle.get(), request, transfer, error_text);
    std::string range;
    if (request.range_from) {
        range = std::to_string(*request.range_from) + "-";
        curl_easy_setopt(handle.get(), CURLOPT_RANGE, range.c_str());
    }
    perform(request, transfer, error_text);
    // An empty body never reached on_write.
    tell_response(transfer);
}

HttpResponse http_head(const HttpRequest& request) {
    check_scheme(request);
    EasyHandle handle = new_easy();
    const BodySink no_body = [](std::string_view, std::uint64_t) {};
    Transfer transfer{
        .handle = handle.get(), .sink = no_body, .idle_timeout = request.idle_timeout};
    char error_text[CURL_ERROR_SIZE] = {};
    set_options(handle.get(), request, transfer, error_text);
    curl_easy_setopt(handle.get(), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle.get(), CURLOPT_FAILONERROR, 0L);
    perform(request, transfer, error_text);
    return transfer.response;
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    const std::string wanted = lower_case(std::string(name));
    for (const auto& [key, value] : headers) {
        if (key == wanted) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<std::string> url_scheme(const std::string& url) {
    try {
        const UrlHandle handle = parse_url(url);
        return lower_case(get_part(handle.get(), CURLUPART_SCHEME));
    } catch (const HttpError&) {
        return std::nullopt;
    }
}

std::string resolve_url(const std::string& base, const std::string& reference) {
    const UrlHandle handle = parse_url(base);
    // Setting a second address on a parsed one resolves it as a relative reference.
    const auto code =
        curl_url_set(handle.get(), CURLUPART_URL, reference.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (code != CURLUE_OK) {
        throw HttpError(std::string("Not a valid address: ") + curl_url_strerror(code));
    }
    return get_part(handle.get(), CURLUPART_URL);
}

}  // namespace tarvelo::support
