/*
 * Runs the fake server as a child process and talks to it in lines. Tests write JSON commands to
 * its standard input, and a reader thread turns its output lines into the port, the recorded
 * requests and the overlap count. All of that state is guarded by one mutex, and each change wakes
 * the waiting calls, so a test waits for an event instead of sleeping. The constructor returns
 * once the port is known, so base() is valid from then on.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/child.h"
#include "testkit/test_ca.h"

namespace tarvelo::core::testing {

using nlohmann::json;

// tests/fakes/bot_api_server.py on 127.0.0.1 over HTTPS with a certificate of `ca`, serving
// one token; it records every request. Ends and is reaped when the object goes.
class FakeBotApi {
  public:
    struct Request {
        int seq = 0;
        std::string method;
        bool token_ok = false;
        json body;
        double at = 0;  // the server's clock, in seconds
        std::string content_type;
    };

    // The reader is started in the body, not in the initialiser list, because the mutex and the
    // state it uses are declared after it and would not exist yet.
    FakeBotApi(const testkit::TestCa& ca, const std::string& token) : _child(spawn(ca, token)) {
        _reader = std::thread([this] {
            // An exception leaving a thread's function would end the whole test program. It is
            // swallowed here, and the lines below still mark the server as ended.
            try {
                _child.read_lines([this](std::string_view line, support::Stream from) {
                    if (from == support::Stream::out)
                        take(line);
                });
            } catch (...) {
            }
            const std::lock_guard lock(_mutex);
            // Wakes the constructor at once if the server dies before naming its port, instead of
            // after the full 20 s.
            _ended = true;
            _changed.notify_all();
        });
        std::unique_lock lock(_mutex);
        _changed.wait_for(lock, std::chrono::seconds(20), [this] { return _port != 0 || _ended; });
        // A constructor that throws gets no destructor call, and destroying a thread that was not
        // joined ends the program, so the clean-up is done by hand. The lock goes first: the
        // reader needs it to finish, and join() would otherwise wait forever.
        if (_port == 0) {
            lock.unlock();
            _child.terminate();
            _child.close_stdin();
            _reader.join();
            throw std::runtime_error("the fake Bot API did not start");
        }
    }
    FakeBotApi(const FakeBotApi&) = delete;
    FakeBotApi& operator=(const FakeBotApi&) = delete;
    ~FakeBotApi() {
        // Closing the input makes the server exit, which ends the reader's loop. Joining first
        // would wait for a server that has no reason to stop.
        _child.close_stdin();
        _reader.join();
    }

    std::string base() const { return "https://127.0.0.1:" + std::to_string(_port); }

    void push(const json& update) { command({{"update", update}}); }
    // The next `times` requests of `method` get this answer. As with the other commands, the call
    // returns once the line is written and does not wait for the server to act on it.
    void script(const std::string& method, int status, const json& body, int times = 1) {
        command({{"script", method}, {"status", status}, {"body", body}, {"times", times}});
    }
    // For bodies that json could not express, such as a page or JSON cut short.
    void script_raw(const std::string& method, int status, const std::string& raw, int times = 1) {
        command({{"script", method}, {"status", status}, {"raw", raw}, {"times", times}});
    }
    void hold(const std::string& method, int seconds) {
        command({{"hold", method}, {"seconds", seconds}});
    }

    std::vector<Request> requests(const std::string& method = "") const {
        // Returns copies, so a caller can look through them while the reader goes on adding
        // requests. An empty method selects all of them.
        const std::lock_guard lock(_mutex);
        std::vector<Request> found;
        for (const auto& request : _requests) {
            if (method.empty() || request.method == method)
                found.push_back(request);
        }
        return found;
    }
    int overlaps() const {
        const std::lock_guard lock(_mutex);
        return _overlaps;
    }

    // Waits until `count` requests of `method` have arrived.
    bool wait_for(const std::string& method, std::size_t count,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        return wait_until([&](const Request& request) { return request.method == method; }, count,
                          limit);
    }
    // Waits until `count` requests match.
    bool wait_until(const std::function<bool(const Request&)>& match, std::size_t count = 1,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        // Counts from the server's start, not from this call, so requests that came earlier count
        // and a condition already met returns at once. `match` runs with the mutex held and must
        // not call requests() or overlaps(), which would lock it again.
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, limit, [&] {
            std::size_t n = 0;
            for (const auto& request : _requests)
                n += match(request) ? 1 : 0;
            return n >= count;
        });
    }
    // Waits for a getUpdates that carries `offset`.
    bool wait_for_offset(std::int64_t offset) const {
        // The method is tested first so that value() sees just the bodies of getUpdates. A poll
        // without an offset counts as 0.
        return wait_until([&](const Request& request) {
            return request.method == "getUpdates" && request.body.value("offset", 0LL) == offset;
        });
    }

  private:
    static support::Child spawn(const testkit::TestCa& ca, const std::string& token) {
        support::ChildOptions options;
        options.argv = {
            "python3", std::string(TARVELO_TEST_SOURCE_DIR) + "/fakes/bot_api_server.py",
            "--cert",  ca.server_cert().string(),
            "--key",   ca.server_key().string(),
            "--token", token};
        options.stdin_pipe = true;  // the server ends when this closes
        return support::Child::spawn(options);
    }

    void command(const json& line) {
        // Fails where the command is given; otherwise a dead server would show up later as a
        // puzzling timeout.
        if (!_child.write_stdin(line.dump() + "\n"))
            throw std::runtime_error("the fake Bot API is gone");
    }

    void take(std::string_view line) {
        const std::lock_guard lock(_mutex);
        // "PORT 40123" sets the port to 40123, "REQ " is followed by one request as JSON, and
        // "OVERLAP" stands alone. Other lines are ignored.
        if (line.starts_with("PORT ")) {
            _port = std::stoi(std::string(line.substr(5)));
        } else if (line.starts_with("REQ ")) {
            const json record = json::parse(line.substr(4));
            _requests.push_back({record["seq"], record["method"], record["token_ok"],
                                 record["body"], record["at"], record["content_type"]});
        } else if (line == "OVERLAP") {
            ++_overlaps;
        }
        _changed.notify_all();
    }

    support::Child _child;
    std::thread _reader;
    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    int _port = 0;
    bool _ended = false;
    int _overlaps = 0;
    std::vector<Request> _requests;
};

inline std::int64_t unix_now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

// An update holding a new message with `text` in `chat`; a text that begins with "/" has
// its first word marked as a bot command, as chat clients send it.
inline json message_update(std::int64_t chat, const std::string& text,
                           std::int64_t date = unix_now(), int message_id = 1) {
    // The update has no update_id of its own. A negative chat id makes the chat a group, any other
    // a private one.
    json message = {{"message_id", message_id},
                    {"date", date},
                    {"chat", {{"id", chat}, {"type", chat < 0 ? "group" : "private"}}},
                    {"from", {{"id", 7}, {"is_bot", false}, {"first_name", "Ana"}}},
                    {"text", text}};
    if (text.starts_with("/")) {
        const auto end = text.find_first_of(" \n");
        message["entities"] =
            json::array({{{"type", "bot_command"},
                          {"offset", 0},
                          {"length", end == std::string::npos ? text.size() : end}}});
    }
    return {{"message", message}};
}

}  // namespace tarvelo::core::testing
