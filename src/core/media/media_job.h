#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/jobs/child_job.h"

// A media tool's run (a conversion, a GIF) on a worker of its own.
namespace tarvelo::core::media {

// How a run ended.
struct MediaResult {
    enum class End { done, failed, cancelled };
    End end = End::done;
    // When it failed: one line for the user (ffmpeg's last word, or a sentence of ours).
    std::string message{};
    // When it is done: the file it wrote.
    std::filesystem::path output{};
};

// Runs `body` on a worker under one JobControl, whose cancel ends the running ffmpeg and
// every later one. The worker holds the job until the body has returned, so an owner may
// drop its pointer at any time. cancel() and cancelled() are safe from any thread.
class MediaJob : public std::enable_shared_from_this<MediaJob> {
  public:
    using Body = std::function<void(jobs::JobControl& control)>;

    static std::shared_ptr<MediaJob> start(std::string name, Body body);
    MediaJob(const MediaJob&) = delete;
    MediaJob& operator=(const MediaJob&) = delete;

    void cancel() noexcept { _control.cancel(); }
    bool cancelled() const noexcept { return _control.cancelled(); }

    // For the program's exit: cancels, then waits until the body has returned, so its
    // child is reaped and its partial files removed before the process ends. Not from
    // the body itself.
    void cancel_and_wait() noexcept;

  private:
    MediaJob() = default;

    jobs::JobControl _control;
    std::mutex _mutex;
    std::condition_variable _finished_changed;
    bool _finished = false;
};

}  // namespace tarvelo::core::media
