#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/recorder/recording_task.h"
#include "support/child.h"
#include "testkit/wait.h"

namespace tarvelo::core::testing {

// How long ffmpeg may take to start and record its first frame, or to finish its file,
// on a machine busy with other suites. It bounds only a failure.
inline constexpr std::chrono::milliseconds FFMPEG_LIMIT{30'000};

// Until ffmpeg reports its first frame or sound: a stop from then on leaves a file.
inline bool wait_first_media(const RecordingTask& task) {
    return testkit::wait_until([&] { return task.has_recorded(); }, FFMPEG_LIMIT);
}

// Gathers what a RecordingTask reports, from its threads, and lets the test wait for it.
class TaskReports {
  public:
    std::shared_ptr<RecordingTask> make(std::vector<std::string> cmd, std::filesystem::path output,
                                        RecordingTaskOptions options = {}) {
        return RecordingTask::create(
            std::move(cmd), std::move(output),
            [this](double seconds) { add([&] { ticks.push_back(seconds); }); },
            [this](const std::filesystem::path& path) {
                add([&] {
                    done = path;
                    ++outcomes;
                });
            },
            [this](const std::string& message) {
                add([&] {
                    error = message;
                    ++outcomes;
                });
            },
            options);
    }

    // Waits (bounded) until `condition`, read under the lock, holds.
    template <typename Condition>
    bool wait_for(Condition condition, std::chrono::milliseconds limit = testkit::DEADLINE) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return condition(); });
    }

    bool wait_outcome(std::chrono::milliseconds limit = testkit::DEADLINE) {
        return wait_for([&] { return outcomes > 0; }, limit);
    }

    bool wait_ticks(std::size_t count, std::chrono::milliseconds limit = testkit::DEADLINE) {
        return wait_for([&] { return ticks.size() >= count; }, limit);
    }

    // Until a tick reports at least `seconds` recorded.
    bool wait_recorded(double seconds, std::chrono::milliseconds limit = testkit::DEADLINE) {
        return wait_for([&] { return !ticks.empty() && ticks.back() >= seconds; }, limit);
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<double> ticks;
    std::optional<std::filesystem::path> done;
    std::optional<std::string> error;
    int outcomes = 0;

  private:
    template <typename Change>
    void add(Change change) {
        {
            std::lock_guard lock(mutex);
            change();
        }
        changed.notify_all();
    }
};

struct MediaInfo {
    std::string codec;
    int width = 0;
    int height = 0;
    double duration = 0;
};

// What ffprobe reads of the first stream; nullopt when it cannot read the file.
inline std::optional<MediaInfo> probe_media(const std::filesystem::path& file) {
    support::ChildOptions options;
    options.argv = {"ffprobe",
                    "-v",
                    "error",
                    "-select_streams",
                    "0",
                    "-show_entries",
                    "stream=codec_name,width,height:format=duration",
                    "-of",
                    "default=noprint_wrappers=1",
                    file.string()};
    const auto result = support::run(options);
    if (!result.exit.succeeded()) {
        return std::nullopt;
    }
    MediaInfo info;
    std::size_t start = 0;
    const std::string& out = result.out;
    while (start < out.size()) {
        const auto end = std::min(out.find('\n', start), out.size());
        const std::string line = out.substr(start, end - start);
        start = end + 1;
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "codec_name") {
            info.codec = value;
        } else if (key == "width" && value != "N/A") {
            info.width = std::stoi(value);
        } else if (key == "height" && value != "N/A") {
            info.height = std::stoi(value);
        } else if (key == "duration" && value != "N/A") {
            info.duration = std::stod(value);
        }
    }
    return info;
}

}  // namespace tarvelo::core::testing
