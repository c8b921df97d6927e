/*
 * Shared helpers for the voice tests: a real MP3 made once, small file and string functions, and a
 * fake voice service that runs as a child process. The fake reports on its standard output; a
 * reader thread stores those lines under a mutex and wakes whoever waits, and the query methods
 * filter the stored lines by prefix. Construction returns only once the server has printed its
 * port, and destruction closes the server's input before joining the reader. A query first sends a
 * numbered fence, so that it sees all that the server printed before answering it.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/voice/voice_client.h"
#include "support/child.h"
#include "testkit/temp_dir.h"
#include "testkit/test_ca.h"

namespace tarvelo::core::voice {

// The fake is started with this token and service() hands the same one to the client, so both
// sides agree. The built-in service is tested against it as well.
inline constexpr const char* TEST_CLIENT_TOKEN = "6A5AA1D4EAFF4E9FB37E23D68491D6F4";
inline constexpr const char* SERVICE_PATH = "/consumer/speech/synthesize/readaloud/edge/v1";

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, not an error.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One second of a real MP3 as the service sends it (24 kHz mono, 48 kbit/s), made
// once per test program by ffmpeg.
inline const std::filesystem::path& test_mp3() {
    // Declared before the path, so the folder exists when the MP3 is made and outlives the path at
    // program exit.
    static const testkit::TempDir dir("tarvelo-voice-audio");
    static const std::filesystem::path path = [] {
        const auto file = dir / "tone.mp3";
        support::ChildOptions options;
        options.argv = {"ffmpeg",     "-hide_banner",
                        "-loglevel",  "error",
                        "-f",         "lavfi",
                        "-i",         "sine=frequency=440:duration=1",
                        "-ac",        "1",
                        "-ar",        "24000",
                        "-b:a",       "48k",
                        "-f",         "mp3",
                        file.string()};
        options.time_limit = std::chrono::seconds(60);
        const auto result = support::run(options);
        if (!result.exit.succeeded()) {
            // When an initializer throws, the static path stays uninitialized and the next call
            // tries again.
            throw std::runtime_error("ffmpeg could not make the test MP3: " + result.err);
        }
        return file;
    }();
    return path;
}

// The names of the entries of `folder`, sorted.
inline std::vector<std::string> files_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator promises no order, so tests could not compare the names without
    // sorting.
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string repeat(std::string_view unit, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += unit;
    }
    return text;
}

// tests/fakes/voice_server.py on 127.0.0.1 with a certificate from its own test CA;
// see that script for the plans. Ends and is reaped when the object goes.
class FakeVoiceService {
  public:
    struct Options {
        std::string plan = "ok";
        double clock_offset = 0;
        std::vector<std::string> certificate_names = {"127.0.0.1", "localhost"};
    };

    // A separate constructor instead of a default argument: the default member values of the
    // nested Options cannot be used in a default argument inside the enclosing class.
    FakeVoiceService() : FakeVoiceService(Options{}) {}
    // With the default certificate names the fake uses the shared authority; any other names get
    // an authority of their own. The child is started in the initializer list, and the body then
    // starts the reader and waits for the port.
    explicit FakeVoiceService(Options options)
        : _own_ca(options.certificate_names == Options{}.certificate_names
                      ? nullptr
                      : std::make_unique<testkit::TestCa>(options.certificate_names)),
          _ca(_own_ca ? *_own_ca : shared_ca()),
          _child(start(_ca, options)) {
        _reader = std::thread([this] {
            try {
                _child.read_lines([this](std::string_view line, support::Stream from) {
                    if (from == support::Stream::out) {
                        std::lock_guard lock(_mutex);
                        _lines.emplace_back(line);
                        _changed.notify_all();
                    }
                });
            } catch (...) {
            }
            // Set however the reading ended, so that waiting callers wake at once instead of
            // sitting out their time limit. Exceptions are swallowed above because one leaving a
            // thread function would end the whole program.
            std::lock_guard lock(_mutex);
            _ended = true;
            _changed.notify_all();
        });
        // Waits for the port, for the end of the output or for 20 seconds to pass. In the last two
        // cases there may be no port, and the constructor fails.
        std::unique_lock lock(_mutex);
        _changed.wait_for(lock, std::chrono::seconds(20),
                          [this] { return _ended || !lines_locked("PORT ").empty(); });
        const auto port = lines_locked("PORT ");
        if (port.empty()) {
            // The reader needs the mutex to finish, so joining it with the lock held would hang.
            // The destructor does not run when a constructor throws, so the child and the thread
            // must be dealt with here.
            lock.unlock();
            _child.terminate();
            _child.close_stdin();
            _reader.join();
            throw std::runtime_error("the fake voice service did not start");
        }
        _port = port.front();
    }

    // The reader thread holds a pointer to this object, so it must neither be copied nor moved.
    FakeVoiceService(const FakeVoiceService&) = delete;
    FakeVoiceService& operator=(const FakeVoiceService&) = delete;

    ~FakeVoiceService() {
        // Closing the input makes the server end, which ends its output and lets the reader
        // return. Joining first would wait for a server that has no reason to stop.
        _child.close_stdin();
        _reader.join();
    }

    const testkit::TestCa& ca() const { return _ca; }

    VoiceService service() const {
        VoiceService service;
        service.host = "127.0.0.1";
        service.port = _port;
        service.path = SERVICE_PATH;
        service.client_token = TEST_CLIENT_TOKEN;
        service.trust.ca_file = _ca.ca_cert();
        return service;
    }

    // The lines that start with `prefix`, without it, in the order printed, up to
    // everything the server had said when asked.
    std::vector<std::string> lines(const std::string& prefix) const {
        // Each call takes a new number, so the answer to an earlier fence is not mistaken for this
        // one. If the write fails there is no answer to wait for, and the lines already stored are
        // returned.
        const std::string fence = std::to_string(++_fences);
        const bool asked = _child.write_stdin("FENCE " + fence + "\n");
        std::unique_lock lock(_mutex);
        if (asked) {
            _changed.wait_for(lock, std::chrono::seconds(10), [&] {
                const auto fenced = lines_locked("FENCED ");
                return _ended || std::ranges::find(fenced, fence) != fenced.end();
            });
        }
        return lines_locked(prefix);
    }

    std::size_t connections() const { return lines("CONN ").size(); }

    // The escaped text of each request, in the order the connections came.
    std::vector<std::string> texts() const {
        std::vector<std::string> texts;
        for (const auto& line : lines("TEXT ")) {
            // A line holds a number, a space and the text as a JSON string, so 0 "Hello." gives
            // Hello. once the part up to the first space is cut off.
            texts.push_back(nlohmann::json::parse(line.substr(line.find(' ') + 1)));
        }
        return texts;
    }

    // Waits until a line with `prefix` has been printed.
    bool wait_for_line(const std::string& prefix) const {
        // Sends no fence: a line already stored counts at once, and false means that none came
        // within ten seconds.
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return !lines_locked(prefix).empty(); });
    }

  private:
    // Making an authority takes three runs of openssl; most fakes share one.
    static const testkit::TestCa& shared_ca() {
        static const testkit::TestCa ca(Options{}.certificate_names);
        return ca;
    }

    // Static because it runs while the members are still being set up; it gets all it needs as
    // arguments. The first fake of a program also makes the MP3 here. The offset is passed as a
    // decimal, 3600 as "3600.000000".
    static support::Child start(const testkit::TestCa& ca, const Options& options) {
        support::ChildOptions child;
        // The Debian interpreter: python3-websockets is installed for it.
        child.argv = {"/usr/bin/python3",
                      std::string(TARVELO_TEST_SOURCE_DIR) + "/fakes/voice_server.py",
                      "--cert",
                      ca.server_cert().string(),
                      "--key",
                      ca.server_key().string(),
                      "--token",
                      TEST_CLIENT_TOKEN,
                      "--audio",
                      test_mp3().string(),
                      "--plan",
                      options.plan,
                      "--clock-offset",
                      std::to_string(options.clock_offset)};
        child.stdin_pipe = true;  // the server ends when this closes
        return support::Child::spawn(child);
    }

    // The caller must hold _mutex, which cannot be locked twice by the same thread. With the
    // prefix "RATE " the line "RATE 0 -15%" gives "0 -15%".
    std::vector<std::string> lines_locked(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const auto& line : _lines) {
            if (line.starts_with(prefix)) {
                found.push_back(line.substr(prefix.size()));
            }
        }
        return found;
    }

    // These three members depend on their order: _ca may refer to what _own_ca holds, and the
    // child is started with the certificate files of _ca.
    std::unique_ptr<testkit::TestCa> _own_ca;
    const testkit::TestCa& _ca;
    // Mutable because the const query methods write fences to the server's input.
    mutable support::Child _child;
    std::thread _reader;
    mutable int _fences = 0;
    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    std::vector<std::string> _lines;
    std::string _port;
    bool _ended = false;
};

}  // namespace tarvelo::core::voice
