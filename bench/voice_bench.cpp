// Streams 200 MB of audio messages from a Beast WebSocket server on a thread of its
// own, over TLS on the loopback, through VoiceClient and through bare Beast read
// loops, in rounds, and prints the times and their ratios. The client has to run on
// an event loop (its time limits and cancel need one), so its target compares it
// with a bare loop on an event loop; the blocking loop shows what any event loop
// costs on this machine. It also prints how much the peak resident memory grew while
// the client streamed, in messages: the audio must pass through, not pile up.
#include <algorithm>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/voice/voice_client.h"
#include "testkit/test_ca.h"

namespace {

using namespace tarvelo;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::size_t PAYLOAD = 4096;
constexpr std::size_t AUDIO_BYTES = 200u * 1024 * 1024;
constexpr int ROUNDS = 5;

// One audio message as the service frames it: header length, 128 bytes of header
// lines, the MP3 bytes.
std::string audio_message() {
    const std::string header =
        "X-RequestId:0123456789abcdef0123456789abcdef\r\nContent-Type:audio/mpeg\r\n"
        "X-StreamId:fedcba9876543210fedcba9876543210\r\nPath:audio\r\n";
    std::string message;
    message += static_cast<char>(header.size() >> 8);
    message += static_cast<char>(header.size() & 0xff);
    message += header;
    for (std::size_t i = 0; i < PAYLOAD; ++i) {
        message += static_cast<char>(i * 131 + 7);
    }
    return message;
}

// Answers each connection as the service would a long text: reads the two requests,
// sends AUDIO_BYTES of audio, then turn.end, and waits for the close.
class Server {
  public:
    explicit Server(const testkit::TestCa& ca)
        : _acceptor(_loop, {asio::ip::make_address("127.0.0.1"), 0}) {
        _tls.use_certificate_chain_file(ca.server_cert().string());
        _tls.use_private_key_file(ca.server_key().string(), asio::ssl::context::pem);
        _thread = std::thread([this] { serve(); });
    }
    ~Server() {
        _stopping = true;
        asio::io_context loop;
        tcp::socket wake(loop);
        boost::system::error_code ignored;
        wake.connect({asio::ip::make_address("127.0.0.1"), port()}, ignored);
        _thread.join();
    }

    unsigned short port() const { return _acceptor.local_endpoint().port(); }

  private:
    void serve() {
        const std::string message = audio_message();
        while (true) {
            tcp::socket socket(_loop);
            _acceptor.accept(socket);
            if (_stopping) {
                return;
            }
            try {
                websocket::stream<beast::ssl_stream<tcp::socket>> ws(std::move(socket), _tls);
                ws.next_layer().handshake(asio::ssl::stream_base::server);
                ws.accept();
                beast::flat_buffer request;
                ws.read(request);
                ws.read(request);
                ws.binary(true);
                for (std::size_t sent = 0; sent < AUDIO_BYTES; sent += PAYLOAD) {
                    ws.write(asio::buffer(message));
                }
                ws.text(true);
                ws.write(asio::buffer(std::string("X-RequestId:0\r\nPath:turn.end\r\n\r\n{}")));
                beast::flat_buffer rest;
                boost::system::error_code closed;
                while (!closed) {
                    ws.read(rest, closed);
                }
            } catch (const std::exception& error) {
                std::fprintf(stderr, "server: %s\n", error.what());
            }
        }
    }

    asio::io_context _loop;
    asio::ssl::context _tls{asio::ssl::context::tls_server};
    tcp::acceptor _acceptor;
    std::thread _thread;
    std::atomic<bool> _stopping{false};
};

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Processor time of the calling thread, which runs each reader's whole event loop.
double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Timing {
    double wall = 0;
    double cpu = 0;
};

template <typename Run>
Timing timed(Run&& run) {
    const auto start = Clock::now();
    const double cpu = thread_seconds();
    run();
    return {seconds(Clock::now() - start), thread_seconds() - cpu};
}

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS").
long status_kib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field + ":")) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

// Lets the next VmHWM reading start from the present resident size.
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The most the resident size grew while the client streamed, from its first audio on.
long streaming_growth_kib = 0;

// A connection of the bare loops, open and with both requests sent, as the client
// sends them.
struct BareConnection {
    asio::io_context loop;
    asio::ssl::context tls{asio::ssl::context::tls_client};
    websocket::stream<beast::ssl_stream<tcp::socket>> ws{loop, tls};

    BareConnection(const testkit::TestCa& ca, unsigned short port) {
        tls.load_verify_file(ca.ca_cert().string());
        tls.set_verify_mode(asio::ssl::verify_peer);
        beast::get_lowest_layer(ws).connect({asio::ip::make_address("127.0.0.1"), port});
        beast::get_lowest_layer(ws).set_option(tcp::no_delay(true));
        ws.next_layer().handshake(asio::ssl::stream_base::client);
        ws.handshake("127.0.0.1", "/bench");
        ws.text(true);
        ws.write(asio::buffer(std::string("Path:speech.config\r\n\r\n{}")));
        ws.write(asio::buffer(std::string("Path:ssml\r\n\r\n<speak/>")));
    }
};

// The bare loops read messages until turn.end: blocking calls, or asynchronous ones
// on an event loop as the client's are.
void bare_blocking_loop(const testkit::TestCa& ca, unsigned short port, std::size_t& audio) {
    BareConnection connection(ca, port);
    auto& ws = connection.ws;
    beast::flat_buffer buffer;
    for (;;) {
        buffer.clear();
        ws.read(buffer);
        if (ws.got_text()) {
            break;
        }
        audio += buffer.size() - 130;
    }
    ws.close(websocket::close_code::normal);
}

void bare_event_loop(const testkit::TestCa& ca, unsigned short port, std::size_t& audio) {
    BareConnection connection(ca, port);
    auto& ws = connection.ws;
    beast::flat_buffer buffer;
    std::function<void(boost::system::error_code, std::size_t)> on_read =
        [&](boost::system::error_code error, std::size_t) {
            if (error) {
                throw boost::system::system_error(error);
            }
            if (ws.got_text()) {
                ws.async_close(websocket::close_code::normal, [](boost::system::error_code) {});
                return;
            }
            audio += buffer.size() - 130;
            buffer.clear();
            ws.async_read(buffer, on_read);
        };
    ws.async_read(buffer, on_read);
    connection.loop.run();
}

void through_client(const testkit::TestCa& ca, unsigned short port, std::size_t& audio) {
    core::voice::VoiceClientOptions options;
    options.service.host = "127.0.0.1";
    options.service.port = std::to_string(port);
    options.service.path = "/bench";
    options.service.trust.ca_file = ca.ca_cert();
    core::voice::VoiceClient client(options);
    long rss_at_first_audio = 0;
    client.speak("Hello.", {"en-US-JennyNeural", "+0%"}, [&](std::string_view mp3) {
        if (audio == 0) {
            reset_peak();
            rss_at_first_audio = status_kib("VmRSS");
        }
        audio += mp3.size();
    });
    streaming_growth_kib = std::max(streaming_growth_kib, status_kib("VmHWM") - rss_at_first_audio);
}

}  // namespace

double best(const std::vector<Timing>& timings, double Timing::*field) {
    double value = timings.front().*field;
    for (const auto& timing : timings) {
        value = std::min(value, timing.*field);
    }
    return value;
}

int main() {
    const testkit::TestCa ca;
    Server server(ca);
    using Reader = void (*)(const testkit::TestCa&, unsigned short, std::size_t&);
    const struct {
        const char* name;
        Reader read;
    } readers[] = {{"voice client", through_client},
                   {"bare Beast event loop", bare_event_loop},
                   {"bare Beast blocking loop", bare_blocking_loop}};
    std::vector<std::vector<Timing>> timings(std::size(readers));
    for (int round = 0; round < ROUNDS; ++round) {
        for (std::size_t r = 0; r < std::size(readers); ++r) {
            std::size_t audio = 0;
            timings[r].push_back(timed([&] { readers[r].read(ca, server.port(), audio); }));
            if (audio != AUDIO_BYTES) {
                std::fprintf(stderr, "%s lost audio: %zu of %zu bytes\n", readers[r].name, audio,
                             AUDIO_BYTES);
                return 1;
            }
        }
    }
    std::printf("%zu MB of audio in %zu-byte messages over TLS, best of %d rounds:\n",
                AUDIO_BYTES / (1024 * 1024), PAYLOAD, ROUNDS);
    for (std::size_t r = 0; r < std::size(readers); ++r) {
        std::printf("  %-26s %.3f s (processor %.3f s)\n", readers[r].name,
                    best(timings[r], &Timing::wall), best(timings[r], &Timing::cpu));
    }
    const double client = best(timings[0], &Timing::wall);
    std::printf("time ratio, client / bare event loop: %.3f (target <= 1.1)\n",
                client / best(timings[1], &Timing::wall));
    std::printf("time ratio, client / bare blocking loop: %.3f\n",
                client / best(timings[2], &Timing::wall));
    const double message_kib = (PAYLOAD + 130) / 1024.0;
    std::printf("peak resident growth while the client streamed: %ld KiB (%.1f messages)\n",
                streaming_growth_kib, streaming_growth_kib / message_kib);
    return 0;
}
