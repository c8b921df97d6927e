/*
 * Runs the Python test server as a child process and learns what it does from the lines it prints.
 * A reader thread turns PORT, REQ and SENT lines into the port and two records, which the query
 * methods read under the same mutex. The constructor waits for the port, so a constructed object
 * has a usable URL. Closing the child's stdin is what ends the server, and with it the reader.
 */
#include "testkit/http_server.h"

#include <chrono>
#include <stdexcept>

namespace tarvelo::testkit {
namespace {

support::Child start(const std::filesystem::path& root, const std::optional<HttpServer::Tls>& tls) {
    support::ChildOptions options;
    options.argv = {"python3", std::string(TARVELO_TEST_SOURCE_DIR) + "/fakes/http_server.py",
                    "--root", root.string()};
    if (tls) {
        options.argv.insert(options.argv.end(),
                            {"--cert", tls->cert.string(), "--key", tls->key.string()});
    }
    options.stdin_pipe = true;  // the server ends when this closes
    return support::Child::spawn(options);
}

}  // namespace

HttpServer::HttpServer(const std::filesystem::path& root, std::optional<Tls> tls)
    : _tls(tls.has_value()), _child(start(root, tls)) {
    // Started in the body because _reader is declared before the mutex, the condition variable and
    // the records the thread uses; here they all exist.
    _reader = std::thread([this] {
        try {
            _child.read_lines([this](std::string_view line, support::Stream from) {
                if (from != support::Stream::out) {
                    return;
                }
                std::lock_guard lock(_mutex);
                if (line.starts_with("PORT ")) {
                    _port = std::stoi(std::string(line.substr(5)));
                } else if (line.starts_with("REQ ")) {
                    _requests.emplace_back(line.substr(4));
                } else if (line.starts_with("SENT ")) {
                    // The last space splits path from count, so a path may hold spaces: "SENT /big
                    // 4096" has it at 9, giving substr(5, 4) = "/big" and 4096.
                    const auto space = line.rfind(' ');
                    _sent.emplace_back(std::string(line.substr(5, space - 5)),
                                       std::stoull(std::string(line.substr(space + 1))));
                }
                _changed.notify_all();
            });
        } catch (...) {
        }
        // Reached after a normal end and after an exception alike, so waiters wake up instead of
        // sitting out their limit.
        std::lock_guard lock(_mutex);
        _ended = true;
        _changed.notify_all();
    });
    std::unique_lock lock(_mutex);
    _changed.wait_for(lock, std::chrono::seconds(20), [this] { return _port != 0 || _ended; });
    if (_port == 0) {
        // The reader takes the mutex to set _ended, so joining it with the lock held would
        // deadlock. The join itself is needed because the destructor does not run after a throwing
        // constructor, and destroying a joinable thread ends the program.
        lock.unlock();
        _child.terminate();
        _child.close_stdin();
        _reader.join();
        throw std::runtime_error("the test HTTP server did not start");
    }
}

HttpServer::~HttpServer() {
    // Must come before the join: the reader returns only once the child's output ends.
    _child.close_stdin();
    _reader.join();
}

std::string HttpServer::url(const std::string& path) const {
    return std::string(_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(_port) + path;
}

std::vector<std::string> HttpServer::requests() const {
    std::lock_guard lock(_mutex);
    return _requests;
}

std::size_t HttpServer::count_requests(const std::string& path) const {
    std::lock_guard lock(_mutex);
    std::size_t count = 0;
    for (const auto& request : _requests) {
        count += request == path ? 1 : 0;
    }
    return count;
}

std::uint64_t HttpServer::bytes_sent(const std::string& path) const {
    std::lock_guard lock(_mutex);
    std::uint64_t total = 0;
    for (const auto& [sent_path, bytes] : _sent) {
        total += sent_path == path ? bytes : 0;
    }
    return total;
}

std::optional<std::uint64_t> HttpServer::bytes_sent_once_done(
    const std::string& path, std::chrono::milliseconds limit) const {
    std::unique_lock lock(_mutex);
    std::optional<std::uint64_t> sent;
    // The predicate runs with the lock held and stops at the first matching record. Once the
    // server has ended no record can follow, so the wait gives up early and sent stays empty.
    _changed.wait_for(lock, limit, [&] {
        for (const auto& [sent_path, bytes] : _sent) {
            if (sent_path == path) {
                sent = bytes;
                return true;
            }
        }
        return _ended;
    });
    return sent;
}

}  // namespace tarvelo::testkit
