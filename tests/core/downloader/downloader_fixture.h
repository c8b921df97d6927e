#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/downloader/download_task.h"
#include "core/settings.h"
#include "testkit/files.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"

namespace tarvelo::core::testing {

namespace fs = std::filesystem;

// A private home, data folder and download folder, and the fake yt-dlp of
// tests/fakes/fake_ytdlp_canned.sh driven from `fake` (see that script for its files).
class DownloaderFixture : public ::testing::Test {
  protected:
    testkit::TempDir home;
    testkit::ScopedEnv home_env{"HOME", home.path().string()};
    testkit::ScopedEnv data_env{"XDG_DATA_HOME", (home / "data").string()};
    testkit::ScopedEnv config_env{"XDG_CONFIG_HOME", std::nullopt};
    fs::path fake = make_dir(home / "fake");
    testkit::ScopedEnv fake_env{"FAKE_YTDLP_DIR", fake.string()};
    fs::path out = home / "out";
    Settings settings{home / "settings.json"};

    static fs::path make_dir(const fs::path& dir) {
        fs::create_directories(dir);
        return dir;
    }

    fs::path tools_dir() const { return home / "data/TarveloPro/tools"; }
    fs::path debug_log() const { return home / "data/TarveloPro/download_debug.log"; }

    // Copies the fake to `target` (by default the tools folder's yt-dlp).
    fs::path install_fake(std::optional<fs::path> target = std::nullopt) const {
        const fs::path to = target.value_or(tools_dir() / "yt-dlp");
        fs::create_directories(to.parent_path());
        fs::copy_file(fs::path(TARVELO_TEST_SOURCE_DIR) / "fakes/fake_ytdlp_canned.sh", to,
                      fs::copy_options::overwrite_existing);
        fs::permissions(to, fs::perms::owner_all);
        return to;
    }

    void given(const std::string& name, const std::string& content) const {
        testkit::write_file(fake / name, content);
    }

    int runs() const {
        const std::string text = testkit::read_file(fake / "runs");
        return text.empty() ? 0 : std::stoi(text);
    }

    std::vector<std::string> argv_of(int run) const {
        return testkit::split_ended(testkit::read_file(fake / ("argv." + std::to_string(run))),
                                    '\0');
    }

    // The fake makes the file before its shell writes the number into it: read once the
    // whole line is there.
    pid_t pid_in(const std::string& name) const {
        std::string text;
        testkit::wait_until([&] {
            text = testkit::read_file(fake / name);
            return text.ends_with('\n');
        });
        return static_cast<pid_t>(std::stoi(text));
    }
};

// Collects a task's callbacks, in order, from its worker. A progress record is kept as
// its percent and the text the download screen shows for it: yt-dlp's figures while it
// downloads, else the stage's key.
class Recorder {
  public:
    static std::string shown_text(const jobs::Progress& progress) {
        return progress.stage == jobs::STAGE_DOWNLOADING ? jobs::format_figures(progress)
                                                         : progress.stage;
    }

    struct Progress {
        double percent;
        std::string text;
        bool operator==(const Progress&) const = default;
    };

    DownloadRequest request(std::string url, std::optional<FormatSpec> spec, fs::path output_dir) {
        return DownloadRequest{
            .url = std::move(url),
            .format_spec = std::move(spec),
            .output_dir = std::move(output_dir),
            .on_progress =
                [this](const jobs::Progress& progress) {
                    add_progress({progress.percent.value_or(-1), shown_text(progress)});
                },
            .on_complete = [this](const DownloadResult& result) { add_result(result); },
            .on_error = [this](const std::string& message) { add_error(message); },
        };
    }

    std::vector<Progress> progress() const {
        std::lock_guard lock(_mutex);
        return _progress;
    }
    std::vector<DownloadResult> results() const {
        std::lock_guard lock(_mutex);
        return _results;
    }
    std::vector<std::string> errors() const {
        std::lock_guard lock(_mutex);
        return _errors;
    }
    std::size_t calls() const {
        std::lock_guard lock(_mutex);
        return _progress.size() + _results.size() + _errors.size();
    }

    // Waits (on the test's thread) for a progress call whose text is `text`.
    bool wait_for_progress(const std::string& text) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, std::chrono::seconds(10), [&] {
            for (const auto& p : _progress) {
                if (p.text == text) {
                    return true;
                }
            }
            return false;
        });
    }

  private:
    void add_progress(Progress p) {
        std::lock_guard lock(_mutex);
        _progress.push_back(std::move(p));
        _changed.notify_all();
    }
    void add_result(const DownloadResult& r) {
        std::lock_guard lock(_mutex);
        _results.push_back(r);
        _changed.notify_all();
    }
    void add_error(const std::string& e) {
        std::lock_guard lock(_mutex);
        _errors.push_back(e);
        _changed.notify_all();
    }

    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<Progress> _progress;
    std::vector<DownloadResult> _results;
    std::vector<std::string> _errors;
};

}  // namespace tarvelo::core::testing
