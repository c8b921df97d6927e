#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/child.h"

namespace tarvelo::testkit {

// The local test server of tests/fakes/http_server.py, serving `root` on 127.0.0.1
// (see that script for its misbehaving routes). With a certificate and key it speaks
// HTTPS. The server ends and is reaped when the object goes.
class HttpServer {
  public:
    struct Tls {
        std::filesystem::path cert;
        std::filesystem::path key;
    };

    explicit HttpServer(const std::filesystem::path& root, std::optional<Tls> tls = std::nullopt);
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;
    ~HttpServer();

    int port() const { return _port; }
    // "http://127.0.0.1:PORT" + path (or https), path starting with '/'.
    std::string url(const std::string& path) const;

    // Paths of the requests served so far, in order.
    std::vector<std::string> requests() const;
    std::size_t count_requests(const std::string& path) const;
    // Body bytes the server has sent for requests of that path (routes that report them).
    std::uint64_t bytes_sent(const std::string& path) const;
    // What the server sent for the first request of that path once it has finished sending
    // (also when the client went away), waiting up to `limit`; nullopt when it has not.
    std::optional<std::uint64_t> bytes_sent_once_done(const std::string& path,
                                                      std::chrono::milliseconds limit) const;

  private:
    bool _tls;
    support::Child _child;
    std::thread _reader;
    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    int _port = 0;
    bool _ended = false;
    std::vector<std::string> _requests;
    std::vector<std::pair<std::string, std::uint64_t>> _sent;
};

}  // namespace tarvelo::testkit
