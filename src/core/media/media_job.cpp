/*
 * Runs a job's body on a detached thread and tells a waiting caller, through a flag under a mutex,
 * when the body has returned or thrown.
 */
#include "core/media/media_job.h"

#include <thread>

#include "support/exception_text.h"
#include "support/log.h"

namespace tarvelo::core::media {

std::shared_ptr<MediaJob> MediaJob::start(std::string name, Body body) {
    std::shared_ptr<MediaJob> job(new MediaJob());
    std::thread([job, name = std::move(name), body = std::move(body)] {
        try {
            body(job->_control);
        } catch (...) {
            support::Logger(name).error(
                "run failed: " + support::describe_exception(std::current_exception()).message);
        }
        {
            // Reached after an exception too, since the catch above swallows it; otherwise
            // cancel_and_wait() would wait forever.
            const std::lock_guard lock(job->_mutex);
            job->_finished = true;
        }
        job->_finished_changed.notify_all();
    }).detach();
    return job;
}

void MediaJob::cancel_and_wait() noexcept {
    cancel();
    std::unique_lock lock(_mutex);
    _finished_changed.wait(lock, [this] { return _finished; });
}

}  // namespace tarvelo::core::media
