/*
 * Keeps the list of scheduled downloads and starts each one once its minute has come. check marks
 * a due item running and passes it to execute, which starts the download and stores its cancel
 * function in _running. The outcome travels through the poster to hand_back, which sets the final
 * status and appends the next run of a series. The list and the map are used without a lock, so
 * the poster must run its calls on the thread that uses the scheduler.
 */
#include "core/scheduler/scheduler.h"

#include <utility>

#include "core/constants.h"
#include "support/log.h"
#include "support/text.h"

namespace tarvelo::core {
namespace {

const support::Logger LOG("scheduler");

}  // namespace

std::string_view status_name(ScheduleStatus status) {
    switch (status) {
        case ScheduleStatus::pending:
            return "pending";
        case ScheduleStatus::running:
            return "running";
        case ScheduleStatus::completed:
            return "completed";
        case ScheduleStatus::failed:
            return "failed";
    }
    return "pending";
}

FormatSpec scheduled_format_spec(std::string_view format) {
    if (format == "mp3")
        return {.type = "audio",
                .ext = "mp3",
                .quality = std::string(DEFAULT_AUDIO_BITRATE),
                .label = {}};
    if (format == "wav")
        return {.type = "audio", .ext = "wav", .quality = "0", .label = {}};
    if (format == "mp4" || format == "webm" || format == "mkv")
        return {.type = "video",
                .ext = "mp4",
                .quality = std::string(DEFAULT_VIDEO_RESOLUTION),
                .label = {}};
    // The engine refuses a spec without a type as "Invalid format".
    return {};
}

DownloadStarter engine_download_starter(const Settings& settings, DownloadTaskOptions options) {
    // settings is captured by reference and must outlive the starter; options is copied.
    return [&settings, options](DownloadRequest request) {
        auto task = DownloadTask::create(std::move(request), settings, options);
        task->start();
        // The cancel function shares ownership of the task, so the task lives at least as long as
        // its entry in _running.
        return std::function<void()>([task] { task->cancel(); });
    };
}

// _self is a shared handle around the raw pointer. Posted calls hold it weakly, so an outcome that
// arrives after the scheduler is gone finds nothing to lock and is dropped.
Scheduler::Scheduler(TkPoster post, DownloadStarter start, SchedulerTiming timing)
    : _post(std::move(post)),
      _start(std::move(start)),
      _timing(std::move(timing)),
      _self(std::make_shared<Scheduler*>(this)) {}

Scheduler::~Scheduler() {
    cancel_all();
}

AddOutcome Scheduler::add(const ScheduleForm& form) {
    const std::string url(support::stripped(form.url));
    if (url.empty())
        return {false, "ai_sched_no_url"};
    const auto date = normalize_date(form.date);
    if (!date)
        return {false, "ai_sched_bad_date"};
    const auto time = normalize_time(form.time);
    if (!time)
        return {false, "ai_sched_bad_time"};
    // Reached only when all three checks passed, so a refused form leaves the list untouched. A
    // moment in the past is accepted and is due at the next check.
    _items.push_back(std::make_shared<ScheduledDownload>(ScheduledDownload{
        .url = url,
        .date = *date,
        .time = *time,
        .repeat = form.repeat,
        .format = form.format,
        .output = form.output,
    }));
    changed();
    return {true, "ai_sched_added"};
}

void Scheduler::remove(std::size_t idx) {
    if (idx >= _items.size())
        return;
    // Only the list entry goes. A download already running is not cancelled: its cancel function
    // stays in _running, and its callbacks keep the item alive.
    _items.erase(_items.begin() + static_cast<std::ptrdiff_t>(idx));
    changed();
}

void Scheduler::clear() {
    _items.clear();
    changed();
}

void Scheduler::check() {
    const LocalMinute now = _timing.now();
    // A copy: the redraw between two starts is outside code.
    const auto items = _items;
    for (const auto& item : items) {
        if (item->status != ScheduleStatus::pending || !is_due(item->date, item->time, now))
            continue;
        // Set before the redraw and the start, so a check entered again from on_change no longer
        // finds the item pending and cannot start it twice.
        item->status = ScheduleStatus::running;
        changed();
        execute(item);
    }
}

void Scheduler::execute(const std::shared_ptr<ScheduledDownload>& item) {
    // The callbacks capture copies instead of this, so they can still post after the scheduler has
    // been destroyed.
    const std::weak_ptr<Scheduler*> self = _self;
    const TkPoster post = _post;
    // Either callback posts the one hand-back; the engine calls exactly one of them.
    auto report = [self, post, item](bool completed) {
        post([self, item, completed] {
            if (const auto scheduler = self.lock())
                (*scheduler)->hand_back(item, completed);
        });
    };
    DownloadRequest request{
        .url = item->url,
        .format_spec = scheduled_format_spec(item->format),
        .output_dir = item->output,
        .on_progress = [](const jobs::Progress&) {},
        .on_complete = [report](const DownloadResult&) { report(true); },
        .on_error =
            [report](const std::string& message) {
                LOG.warn("A scheduled download failed: " + message);
                report(false);
            },
    };
    try {
        // _start is evaluated before the map slot is made, so a throw leaves no entry. The poster
        // must queue its calls: a hand_back run inside _start would erase too early, and this line
        // would then store an entry for a finished item.
        _running[item.get()] = _start(std::move(request));
    } catch (const std::exception& error) {
        LOG.warn(std::string("A scheduled download could not start: ") + error.what());
        // A failed start takes the same posted route as a failed download, so the status changes
        // in hand_back and not in the middle of check's loop.
        report(false);
    }
}

void Scheduler::hand_back(const std::shared_ptr<ScheduledDownload>& item, bool completed) {
    _running.erase(item.get());
    item->status = completed ? ScheduleStatus::completed : ScheduleStatus::failed;
    // Only a completed run continues its series; after a failure no further run is added.
    if (completed && (item->repeat == "daily" || item->repeat == "weekly")) {
        const auto date = next_run_date(item->date, item->time, item->repeat, _timing.now());
        if (date) {
            // The finished item stays in the list with its outcome, and a copy carries the series
            // on. A daily 09:00 item of 2024-05-01 that ends on 05-03 at 10:00 is next due on
            // 05-04.
            auto copy = std::make_shared<ScheduledDownload>(*item);
            copy->date = *date;
            copy->status = ScheduleStatus::pending;
            _items.push_back(std::move(copy));
        } else {
            item->status = ScheduleStatus::failed;
        }
    }
    changed();
}

void Scheduler::cancel_all() noexcept {
    // The map is emptied first, so nothing a cancel function triggers can change the container
    // being looped over.
    auto running = std::exchange(_running, {});
    for (auto& [item, cancel] : running) {
        try {
            // Caught one by one, so a cancel that throws does not keep the rest from being called.
            cancel();
        } catch (...) {
        }
    }
}

void Scheduler::changed() {
    // Calling an empty std::function would throw, and on_change may be unset.
    if (on_change)
        on_change();
}

}  // namespace tarvelo::core
