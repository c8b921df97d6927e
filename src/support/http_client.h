#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/speed_watch.h"

namespace tarvelo::support {

// A request that failed: what() is libcurl's own account of it, for example
// "The requested URL returned error: 404".
class HttpError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The schemes a request may start with. Redirects never go from https to http.
enum class Schemes { https_only, http_and_https };

// Whom a TLS connection trusts. The peer's certificate and host name are always
// verified; by default against the system's certificate store.
struct TlsTrust {
    // A PEM file of authorities trusted instead of the system store (tests bring
    // their own authority this way).
    std::optional<std::filesystem::path> ca_file;
};

// The status line and headers of one answer. Header names are lower case; values are
// as sent, without the line end.
struct HttpResponse {
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;

    // The value of the first header of that name (any case), nullopt when absent.
    std::optional<std::string> header(std::string_view name) const;
};

struct HttpRequest {
    std::string url;
    std::string user_agent;
    Schemes schemes = Schemes::https_only;
    TlsTrust trust;
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(300)};
    // The longest wait for more of the answer, not a limit on the whole transfer.
    // Checked about once a second.
    std::chrono::milliseconds idle_timeout{std::chrono::seconds(300)};
    // Slower than this fails the transfer (no floor by default).
    SpeedFloor speed_floor = {};
    // The whole transfer's limit; none when zero.
    std::chrono::milliseconds total_timeout{0};
    // Asks for the body from this byte on ("Range: bytes=N-"). A server may answer
    // 206 with the rest or 200 with the whole body: on_response tells which.
    std::optional<std::uint64_t> range_from = std::nullopt;
    // Called once with the status and headers of the answer that carries the body
    // (the last one after redirects), before its first block.
    std::function<void(const HttpResponse&)> on_response = nullptr;
};

// Receives the body block by block as it arrives. expected_size is the answer's
// Content-Length, 0 when it gave none.
using BodySink = std::function<void(std::string_view block, std::uint64_t expected_size)>;

// GETs the address, following redirects; an error status is a failure. Throws
// HttpError; an exception thrown by the sink stops the transfer and leaves here as it
// was thrown. Blocks the calling thread.
void http_get(const HttpRequest& request, const BodySink& on_block);

// Sends a HEAD request and returns the first answer as it came, whatever its status: a
// redirect is not followed, so its own headers (and Location) can be read. Throws
// HttpError when no answer came. Blocks the calling thread.
HttpResponse http_head(const HttpRequest& request);

// The lower-case scheme of an absolute address; nullopt when the text is none.
std::optional<std::string> url_scheme(const std::string& url);

// `reference` (absolute, or relative as a Location header may give it) resolved
// against `base`. Throws HttpError when either cannot be parsed.
std::string resolve_url(const std::string& base, const std::string& reference);

}  // namespace tarvelo::support
