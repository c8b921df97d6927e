#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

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

struct HttpRequest {
    std::string url;
    std::string user_agent;
    Schemes schemes = Schemes::https_only;
    TlsTrust trust;
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(300)};
    // The longest wait for more of the answer, not a limit on the whole transfer.
    // Checked about once a second.
    std::chrono::milliseconds idle_timeout{std::chrono::seconds(300)};
};

// Receives the body block by block as it arrives. expected_size is the answer's
// Content-Length, 0 when it gave none.
using BodySink = std::function<void(std::string_view block, std::uint64_t expected_size)>;

// GETs the address, following redirects; an error status is a failure. Throws
// HttpError; an exception thrown by the sink stops the transfer and leaves here as it
// was thrown. Blocks the calling thread.
void http_get(const HttpRequest& request, const BodySink& on_block);

// The lower-case scheme of an absolute address; nullopt when the text is none.
std::optional<std::string> url_scheme(const std::string& url);

// `reference` (absolute, or relative as a Location header may give it) resolved
// against `base`. Throws HttpError when either cannot be parsed.
std::string resolve_url(const std::string& base, const std::string& reference);

}  // namespace tarvelo::support
