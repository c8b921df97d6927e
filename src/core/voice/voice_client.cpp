// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include "core/voice/voice_client.h"

#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <array>
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <optional>
#include <vector>

#include "core/voice/service_dates.h"
#include "core/voice/ssml_text.h"
#include "core/voice/voice_errors.h"
#include "support/hex.h"

namespace tarvelo::core::voice {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using WebSocket = websocket::stream<beast::ssl_stream<tcp::socket>>;
using boost::system::error_code;
using std::chrono::steady_clock;

constexpr const char* USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/143.0.0.0 Safari/537.36 Edg/143.0.0.0";
constexpr const char* ORIGIN = "chrome-extension://jdiccldimpdaibmpdkjnbmckianbfold";
// Audio messages are a few kilobytes; anything near this is not the service.
constexpr std::size_t MAX_MESSAGE_BYTES = 4 << 20;

std::vector<unsigned char> random_bytes(std::size_t count) {
    std::vector<unsigned char> bytes(count);
    if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
        throw VoiceError("The system has no random numbers to give.");
    }
    return bytes;
}

// A random (version 4) UUID as 32 lower-case hex digits.
std::string uuid_hex() {
    auto bytes = random_bytes(16);
    bytes[6] = (bytes[6] & 0x0F) | 0x40;
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
    return support::lower_hex(bytes);
}

std::string muid() {
    std::string text = support::lower_hex(random_bytes(16));
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// Why the event loop stopped the conversation.
enum class Stop { none, cancelled, connect_timeout, idle_timeout, job_timeout };

[[noreturn]] void throw_stop(Stop stop) {
    switch (stop) {
        case Stop::cancelled:
            throw VoiceCancelled();
        case Stop::connect_timeout:
            throw VoiceTimeout("The voice service did not answer in time.");
        case Stop::idle_timeout:
            throw VoiceTimeout("The voice service stopped sending audio.");
        default:
            throw VoiceTimeout("Speaking the text took longer than its time limit.");
    }
}

bool is_lost_connection(const error_code& error) {
    return error == asio::error::eof || error == asio::ssl::error::stream_truncated ||
           error == asio::error::connection_reset || error == asio::error::broken_pipe ||
           error == asio::error::connection_aborted;
}

[[noreturn]] void throw_transfer_failure(const error_code& error) {
    if (is_lost_connection(error)) {
        throw VoiceError("The connection to the voice service was lost.");
    }
    if (error == websocket::error::message_too_big) {
        throw ProtocolError("a message over " + std::to_string(MAX_MESSAGE_BYTES) + " bytes");
    }
    throw VoiceError("The connection to the voice service failed: " + error.message());
}

[[noreturn]] void throw_tls_failure(const error_code& error) {
    if (error.category() == asio::error::get_ssl_category() &&
        ERR_GET_REASON(static_cast<unsigned long>(error.value())) ==
            SSL_R_CERTIFICATE_VERIFY_FAILED) {
        throw VoiceError("The voice service's certificate could not be verified.");
    }
    throw VoiceError("A secure connection to the voice service failed: " + error.message());
}

std::string_view date_of(const websocket::response_type& response) {
    const auto date = response[http::field::date];
    return {date.data(), date.size()};
}

// An upgrade the service answered with something other than 101.
struct Refusal {
    unsigned status;
    std::optional<std::chrono::system_clock::time_point> date;
};

}  // namespace

struct VoiceClient::Impl {
    VoiceClientOptions options;
    support::Logger log{"voice"};
    asio::io_context loop;
    asio::ssl::context tls{asio::ssl::context::tls_client};
    asio::steady_timer watchdog{loop};
    steady_clock::time_point job_deadline = steady_clock::time_point::max();
    steady_clock::time_point phase_deadline = steady_clock::time_point::max();
    Stop phase = Stop::connect_timeout;
    Stop stop = Stop::none;
    std::atomic<bool> cancel_requested{false};
    // What interrupt() closes: the lookup or the connection in progress.
    std::optional<tcp::resolver> resolver;
    WebSocket* connection = nullptr;

    explicit Impl(VoiceClientOptions given) : options(std::move(given)) {
        try {
            if (options.service.trust.ca_file) {
                tls.load_verify_file(options.service.trust.ca_file->string());
            } else {
                tls.set_default_verify_paths();
            }
        } catch (const boost::system::system_error& error) {
            throw VoiceError("The trusted certificate authorities could not be loaded: " +
                             error.code().message());
        }
        tls.set_verify_mode(asio::ssl::verify_peer);
    }

    // Closes whatever the conversation waits on; it then ends with `reason`.
    void interrupt(Stop reason) {
        if (stop == Stop::none) {
            stop = reason;
        }
        if (resolver) {
            resolver->cancel();
        }
        if (connection) {
            error_code ignored;
            beast::get_lowest_layer(*connection).close(ignored);
        }
    }

    void check_stop() {
        if (cancel_requested && stop == Stop::none) {
            stop = Stop::cancelled;
        }
        if (stop != Stop::none) {
            throw_stop(stop);
        }
    }

    // The watchdog wakes at the nearer of the two deadlines; a phase deadline that
    // moved on since (a message came) only makes it wait again, so a message costs
    // no timer operation.
    void arm_watchdog() {
        watchdog.expires_at(std::min(job_deadline, phase_deadline));
        watchdog.async_wait([this](const error_code& error) {
            if (error == asio::error::operation_aborted) {
                return;
            }
            const auto now = steady_clock::now();
            if (now >= job_deadline) {
                interrupt(Stop::job_timeout);
            } else if (now >= phase_deadline) {
                interrupt(phase);
            } else {
                arm_watchdog();
            }
        });
    }

    void enter_phase(Stop kind, std::chrono::milliseconds limit) {
        phase = kind;
        phase_deadline = steady_clock::now() + limit;
        arm_watchdog();
    }

    std::string target() const {
        const auto now = options.clock() + options.skew->get();
        return options.service.path + "?TrustedClientToken=" + options.service.client_token +
               "&ConnectionId=" + uuid_hex() +
               "&Sec-MS-GEC=" + sec_ms_gec(now, options.service.client_token) +
               "&Sec-MS-GEC-Version=" + std::string(SEC_MS_GEC_VERSION);
    }

    std::string host_header() const {
        const auto& service = options.service;
        return service.port == "443" ? service.host : service.host + ":" + service.port;
    }

    // Name for SNI and the certificate check, or the address for the check alone.
    void expect_peer(WebSocket& socket) {
        SSL* ssl = socket.next_layer().native_handle();
        const std::string& host = options.service.host;
        error_code not_an_address;
        asio::ip::make_address(host, not_an_address);
        const bool checked =
            not_an_address ? SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 &&
                                 SSL_set1_host(ssl, host.c_str()) == 1
                           : X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
        if (!checked) {
            throw VoiceError("The voice service's certificate could not be checked.");
        }
    }

    void decorate(WebSocket& socket) {
        socket.set_option(websocket::stream_base::decorator(
            [cookie = "muid=" + muid() + ";"](websocket::request_type& request) {
                request.set(http::field::user_agent, USER_AGENT);
                request.set(http::field::accept_encoding, "gzip, deflate, br, zstd");
                request.set(http::field::accept_language, "en-US,en;q=0.9");
                request.set(http::field::cookie, cookie);
                request.set(http::field::pragma, "no-cache");
                request.set(http::field::cache_control, "no-cache");
                request.set(http::field::origin, ORIGIN);
            }));
        socket.read_message_max(MAX_MESSAGE_BYTES);
    }

    // Connects and upgrades; a refusal of the upgrade comes back for the caller to
    // judge, every other failure throws.
    asio::awaitable<std::optional<Refusal>> open(WebSocket& socket) {
        enter_phase(Stop::connect_timeout, options.limits.connect);
        error_code error;
        auto redirect = asio::redirect_error(asio::use_awaitable, error);
        resolver.emplace(loop);
        const auto addresses =
            co_await resolver->async_resolve(options.service.host, options.service.port, redirect);
        resolver.reset();
        check_stop();
        if (error) {
            throw VoiceError("Could not find the voice service: " + error.message());
        }
        co_await asio::async_connect(beast::get_lowest_layer(socket), addresses, redirect);
        check_stop();
        if (error) {
            throw VoiceError("Could not connect to the voice service: " + error.message());
        }
        // The request is two small messages; Nagle would hold the second back until
        // the first is acknowledged, which a delayed ACK makes 40 ms.
        beast::get_lowest_layer(socket).set_option(tcp::no_delay(true), error);
        expect_peer(socket);
        co_await socket.next_layer().async_handshake(asio::ssl::stream_base::client, redirect);
        check_stop();
        if (error) {
            throw_tls_failure(error);
        }
        decorate(socket);
        websocket::response_type response;
        co_await socket.async_handshake(response, host_header(), target(), redirect);
        check_stop();
        if (response.result() != http::status::switching_protocols && response.result_int() != 0) {
            co_return Refusal{response.result_int(), parse_http_date(date_of(response))};
        }
        if (error) {
            throw_transfer_failure(error);
        }
        co_return std::nullopt;
    }

    // Opens a connection for one piece. A 403 usually means our clock is off: its
    // Date corrects the skew for this and every later request, and one more try is
    // made with a token for the corrected time.
    asio::awaitable<void> speak_piece(std::string_view piece, std::string_view long_name,
                                      std::string_view rate, const AudioSink& sink) {
        for (int attempt = 1;; ++attempt) {
            WebSocket socket(loop, tls);
            connection = &socket;
            struct Forget {
                WebSocket*& connection;
                ~Forget() { connection = nullptr; }
            } forget{connection};
            const auto refusal = co_await open(socket);
            if (!refusal) {
                co_await converse(socket, piece, long_name, rate, sink);
                co_return;
            }
            const std::string status = "(HTTP " + std::to_string(refusal->status) + ")";
            if (refusal->status != 403) {
                throw VoiceError("The voice service refused the connection " + status + ".");
            }
            if (!refusal->date) {
                throw VoiceError("The voice service refused the request " + status +
                                 " and gave no usable time.");
            }
            if (attempt == 2) {
                throw VoiceError("The voice service refused the request " + status +
                                 " again after the clock was corrected.");
            }
            const auto local = options.clock();
            options.skew->adjust(*refusal->date, local);
            log.info("refused with 403; clock skew now " +
                         std::to_string(
                             std::chrono::duration_cast<std::chrono::seconds>(options.skew->get())
                                 .count()) +
                         " s",
                     options.job);
        }
    }

    asio::awaitable<void> converse(WebSocket& socket, std::string_view piece,
                                   std::string_view long_name, std::string_view rate,
                                   const AudioSink& sink) {
        enter_phase(Stop::idle_timeout, options.limits.idle);
        error_code error;
        auto redirect = asio::redirect_error(asio::use_awaitable, error);
        const std::string date = browser_date(options.clock());
        socket.text(true);
        const std::array<std::string, 2> request = {
            speech_config_frame(date), ssml_frame(uuid_hex(), date, long_name, rate, piece)};
        for (const std::string& frame : request) {
            co_await socket.async_write(asio::buffer(frame), redirect);
            check_stop();
            if (error) {
                throw_transfer_failure(error);
            }
        }
        beast::flat_buffer buffer;
        std::size_t audio_bytes = 0;
        for (bool turn_ended = false; !turn_ended;) {
            buffer.clear();
            co_await socket.async_read(buffer, redirect);
            check_stop();
            if (error == websocket::error::closed) {
                const auto code = socket.reason().code;
                if (audio_bytes == 0 && code == websocket::close_code::normal) {
                    throw VoiceError(NO_AUDIO_MESSAGE);
                }
                throw VoiceError(
                    "The voice service ended the connection before the speech was "
                    "complete (code " +
                    std::to_string(code) + ").");
            }
            if (error) {
                throw_transfer_failure(error);
            }
            phase_deadline = steady_clock::now() + options.limits.idle;
            const auto data = buffer.cdata();
            const std::string_view frame(static_cast<const char*>(data.data()), data.size());
            const ServerMessage message =
                socket.got_text() ? read_text_message(frame) : read_binary_message(frame);
            if (message.kind == ServerMessage::Kind::audio) {
                sink(message.audio);
                audio_bytes += message.audio.size();
            }
            turn_ended = message.kind == ServerMessage::Kind::turn_end;
        }
        if (audio_bytes == 0) {
            throw VoiceError(NO_AUDIO_MESSAGE);
        }
        // The piece is complete: a close that fails or times out changes nothing.
        co_await socket.async_close(websocket::close_code::normal, redirect);
        if (stop == Stop::cancelled || cancel_requested) {
            throw VoiceCancelled();
        }
        stop = Stop::none;
    }

    asio::awaitable<void> speak_all(std::vector<std::string> pieces, std::string long_name,
                                    std::string rate, const AudioSink& sink) {
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (steady_clock::now() >= job_deadline) {
                interrupt(Stop::job_timeout);
            }
            check_stop();
            log.debug("piece " + std::to_string(i + 1) + " of " + std::to_string(pieces.size()) +
                          ": " + std::to_string(pieces[i].size()) + " bytes",
                      options.job);
            co_await speak_piece(pieces[i], long_name, rate, sink);
        }
    }

    void run(std::vector<std::string> pieces, std::string long_name, std::string rate,
             const AudioSink& sink) {
        stop = Stop::none;
        std::exception_ptr failure;
        loop.restart();
        asio::co_spawn(loop,
                       speak_all(std::move(pieces), std::move(long_name), std::move(rate), sink),
                       [&](std::exception_ptr error) {
                           failure = error;
                           watchdog.cancel();
                       });
        loop.run();
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
};

VoiceClient::VoiceClient(VoiceClientOptions options)
    : _impl(std::make_unique<Impl>(std::move(options))) {}

VoiceClient::~VoiceClient() = default;

void VoiceClient::set_deadline(std::chrono::steady_clock::time_point deadline) {
    _impl->job_deadline = deadline;
}

void VoiceClient::speak(std::string_view text, const VoiceChoice& choice, const AudioSink& sink) {
    auto long_name = long_voice_name(choice.voice);
    if (!long_name) {
        throw VoiceError("The chosen voice is not one the voice service knows.");
    }
    if (!is_valid_rate(choice.rate)) {
        throw VoiceError("The speaking rate must be a signed percentage such as +15%.");
    }
    auto pieces = split_escaped_text(escape_for_ssml(text));
    if (_impl->cancel_requested) {
        throw VoiceCancelled();
    }
    if (pieces.empty()) {
        return;
    }
    try {
        _impl->run(std::move(pieces), std::move(*long_name), choice.rate, sink);
    } catch (const ProtocolError& error) {
        _impl->log.warn(std::string(error.what()) + " (" + error.detail() + ")",
                        _impl->options.job);
        throw;
    } catch (const VoiceError& error) {
        _impl->log.warn(error.what(), _impl->options.job);
        throw;
    }
}

void VoiceClient::cancel() {
    _impl->cancel_requested = true;
    asio::post(_impl->loop, [impl = _impl.get()] { impl->interrupt(Stop::cancelled); });
}

}  // namespace tarvelo::core::voice
