#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/fetch/download_file.h"
#include "core/tools/deps.h"
#include "core/tools/tool_callbacks.h"
#include "support/child.h"
#include "support/program_lookup.h"
#include "testkit/files.h"
#include "testkit/http_server.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"
#include "testkit/test_ca.h"

// Helpers shared by the tool-provisioning suites.
namespace tarvelo::core::test {

using namespace std::chrono_literals;

// A program name no PATH holds: the channel that runs it fails at once.
inline const std::string MISSING_PROGRAM = "tarvelo-no-such-program";

// Short limits, our own authority, and the real curl and wget found now (tests that
// change PATH must still reach them).
inline DownloadOptions test_download_options(const testkit::TestCa& ca) {
    DownloadOptions options;
    options.limits = {.connect = 3s, .transfer = 5s, .child = 8s, .poll = 10ms, .client_wait = 3s};
    options.trust.ca_file = ca.ca_cert();
    options.curl_program = support::find_program("curl").value_or("curl").string();
    options.wget_program = support::find_program("wget").value_or("wget").string();
    return options;
}

enum class Channel { curl, wget, libcurl };

// Options under which `channel` is the first that can work.
inline DownloadOptions starting_at(Channel channel, DownloadOptions options) {
    if (channel != Channel::curl) {
        options.curl_program = MISSING_PROGRAM;
    }
    if (channel == Channel::libcurl) {
        options.wget_program = MISSING_PROGRAM;
    }
    return options;
}

inline const char* name_of(Channel channel) {
    switch (channel) {
        case Channel::curl:
            return "curl";
        case Channel::wget:
            return "wget";
        case Channel::libcurl:
            return "libcurl";
    }
    return "?";
}

// Bytes that differ from position to position, so a wrong slice shows.
inline std::string pattern_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    }
    return bytes;
}

using testkit::names_in;

// Records what a tool operation reports from its worker, and waits for on_done.
class Recorder {
  public:
    ToolCallbacks callbacks() {
        return {
            .on_progress = [this](const jobs::Progress& p) { add("progress", transfer_text(p)); },
            .on_done = [this](bool success) { add("done", success ? "true" : "false"); },
            .on_error = [this](const std::string& text) { add("error", text); },
        };
    }

    // The outcome of the first on_done; fails the test when none came in time.
    std::optional<bool> wait_done(std::chrono::milliseconds limit = 20s) {
        std::unique_lock lock(_mutex);
        _changed.wait_for(lock, limit, [this] { return _dones > 0; });
        return _first_done;
    }

    std::vector<std::string> of(const std::string& kind) const {
        std::lock_guard lock(_mutex);
        std::vector<std::string> texts;
        for (const auto& [k, text] : _events) {
            if (k == kind) {
                texts.push_back(text);
            }
        }
        return texts;
    }

    std::vector<std::pair<std::string, std::string>> events() const {
        std::lock_guard lock(_mutex);
        return _events;
    }

  private:
    void add(const std::string& kind, const std::string& text) {
        std::lock_guard lock(_mutex);
        _events.emplace_back(kind, text);
        if (kind == "done") {
            if (_dones++ == 0) {
                _first_done = text == "true";
            }
            _changed.notify_all();
        }
    }

    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<std::pair<std::string, std::string>> _events;
    int _dones = 0;
    std::optional<bool> _first_done;
};

}  // namespace tarvelo::core::test

namespace tarvelo::core::test {

inline const std::string YTDLP_DIR = "/yt-dlp/yt-dlp/releases/latest/download/";
inline const std::string FFMPEG_DIR = "/yt-dlp/FFmpeg-Builds/releases/download/latest/";
inline const std::string FFMPEG_ASSET = "ffmpeg-master-latest-linux64-gpl.tar.xz";

// The system's tools, whatever PATH a test has set.
inline support::ChildOptions system_command(const std::string& program,
                                            std::vector<std::string> args) {
    const std::string system_path = "/usr/local/bin:/usr/bin:/bin";
    support::ChildOptions options;
    options.argv = {support::find_program(program, system_path).value_or(program).string()};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.environment = {{"PATH", system_path}};  // tar finds xz through it
    return options;
}

// The SHA-256 as GNU sha256sum prints it, so the sums a test publishes come from
// another implementation than the one under test.
inline std::string sha256sum(const std::filesystem::path& file) {
    const auto result = support::run(system_command("sha256sum", {file.string()}));
    EXPECT_TRUE(result.exit.succeeded()) << result.err;
    return result.out.substr(0, 64);
}

// A release server laid out like the real one, with our own authority.
class ReleaseServer {
  public:
    explicit ReleaseServer(const testkit::TestCa& ca) : _server(_root.path(), ca.server_tls()) {
        std::filesystem::create_directories(_root.path().string() + YTDLP_DIR);
        std::filesystem::create_directories(_root.path().string() + FFMPEG_DIR);
    }

    // The binary, and a sums file that also lists look-alike assets.
    void publish_ytdlp(const std::string& content) {
        const auto binary = file(YTDLP_DIR + "yt-dlp_linux");
        testkit::write_file(binary, content);
        const std::string other(64, 'e');
        publish_sums(YTDLP_DIR + "SHA2-256SUMS", other + "  yt-dlp_linux.zip\n" +
                                                     sha256sum(binary) + "  yt-dlp_linux\n" +
                                                     other + "  yt-dlp_linux_aarch64\n");
    }

    void publish_ffmpeg(const std::filesystem::path& archive) {
        std::filesystem::copy_file(archive, file(FFMPEG_DIR + FFMPEG_ASSET),
                                   std::filesystem::copy_options::overwrite_existing);
        publish_sums(FFMPEG_DIR + "checksums.sha256", sha256sum(archive) + "  " + FFMPEG_ASSET +
                                                          "\n" + std::string(64, 'e') +
                                                          "  ffmpeg-master-latest-win64-gpl.zip\n");
    }

    void publish_sums(const std::string& path, const std::string& text) {
        testkit::write_file(file(path), text);
    }

    std::filesystem::path file(const std::string& path) const {
        return _root.path().string() + path;
    }

    ToolSources sources() const {
        return {
            .ytdlp_url = _server.url(YTDLP_DIR + "yt-dlp_linux"),
            .ytdlp_sums_url = _server.url(YTDLP_DIR + "SHA2-256SUMS"),
            .ffmpeg_url = _server.url(FFMPEG_DIR + FFMPEG_ASSET),
            .ffmpeg_sums_url = _server.url(FFMPEG_DIR + "checksums.sha256"),
        };
    }

    const testkit::HttpServer& server() const { return _server; }

    // The requests for files under `dir`, as their names, in order.
    std::vector<std::string> requested(const std::string& dir) const {
        std::vector<std::string> names;
        for (const auto& path : _server.requests()) {
            if (const auto at = path.find(dir); at != std::string::npos) {
                names.push_back(path.substr(at + dir.size()));
            }
        }
        return names;
    }

  private:
    testkit::TempDir _root{"release"};
    testkit::HttpServer _server;
};

// A tar.xz made by the real tar from files given as (member path, content).
inline void make_tar_xz(const std::filesystem::path& archive,
                        const std::vector<std::pair<std::string, std::string>>& files) {
    testkit::TempDir staging("staging");
    auto options = system_command("tar", {"-cJf", archive.string(), "-C", staging.path().string()});
    for (const auto& [member, content] : files) {
        std::filesystem::create_directories((staging / member).parent_path());
        testkit::write_file(staging / member, content);
        options.argv.push_back(member);
    }
    const auto result = support::run(options);
    EXPECT_TRUE(result.exit.succeeded()) << result.err;
}

inline unsigned mode_of(const std::filesystem::path& path) {
    return static_cast<unsigned>(std::filesystem::status(path).permissions());
}

// A private home and data folder, a release server, and settings that reach it.
class ToolsFolderTest : public ::testing::Test {
  protected:
    ToolsConfig make_config() const {
        ToolsConfig made;
        made.sources = release.sources();
        made.download = test_download_options(ca);
        return made;
    }

    testkit::TempDir home{"home"};
    testkit::ScopedEnv home_env{"HOME", home.path().string()};
    testkit::ScopedEnv data_env{"XDG_DATA_HOME", (home / "data").string()};
    testkit::TestCa ca;
    ReleaseServer release{ca};
    ToolsConfig config = make_config();
    std::filesystem::path tools = home / "data" / "TarveloPro" / "tools";
};

}  // namespace tarvelo::core::test
