#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/downloader/download_task.h"
#include "core/scheduler/schedule_time.h"

namespace tarvelo::core {

enum class ScheduleStatus { pending, running, completed, failed };

// "pending", "running", "completed", "failed".
std::string_view status_name(ScheduleStatus status);

// One scheduled download. Only `status` changes after it is made, and only on the Tk
// thread; a repetition is a new record.
struct ScheduledDownload {
    std::string url;
    std::string date;    // "YYYY-MM-DD"
    std::string time;    // "HH:MM"
    std::string repeat;  // "once", "daily", "weekly"
    std::string format;  // "mp4", "webm", "mkv", "mp3", "wav"
    std::string output;  // the output folder; empty: the engine's default
    ScheduleStatus status = ScheduleStatus::pending;

    bool operator==(const ScheduledDownload&) const = default;
};

// The six fields of the scheduler's form, as typed.
struct ScheduleForm {
    std::string url;
    std::string date;
    std::string time;
    std::string repeat;
    std::string format;
    std::string output;
};

// What the engine is asked for a record's format. The video download always delivers
// MP4, so "webm" and "mkv" look for an .mp4 file too.
FormatSpec scheduled_format_spec(std::string_view format);

// Runs `fn` on the Tk thread later; false when it never will. Callable from any thread.
using TkPoster = std::function<bool(std::function<void()> fn)>;

// Starts one download and returns what cancels it. Throws when it cannot be started.
using DownloadStarter = std::function<std::function<void()>(DownloadRequest request)>;

// The real engine: a DownloadTask per record, started at once.
DownloadStarter engine_download_starter(const Settings& settings, DownloadTaskOptions options = {});

// The check's period and the clock; tests replace both.
struct SchedulerTiming {
    std::chrono::milliseconds period{30'000};
    std::function<LocalMinute()> now = local_now;
};

// What Add tells the status line: a text key, and whether the record was added
// (level "success") or refused (level "error").
struct AddOutcome {
    bool added = false;
    std::string text_key;
};

// The list of scheduled downloads in memory, the due check, the start of each due record
// and the hand-back of its outcome. Nothing is saved. Tk thread only, but for the task
// callbacks, which only post the hand-back.
class Scheduler {
  public:
    Scheduler(TkPoster post, DownloadStarter start, SchedulerTiming timing = {});
    // Cancels the downloads still running: none outlives the program.
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Appends a pending record when the link is not blank and the date and time read
    // as a real "YYYY-M-D" and "H:MM"; they are stored zero-padded.
    AddOutcome add(const ScheduleForm& form);
    // Out of range: nothing. A running download of the record goes on.
    void remove(std::size_t idx);
    // Empties the list; running downloads go on.
    void clear();
    // Starts every pending record that is due, in list order. The Tk side calls it once
    // at build and then every timing().period.
    void check();
    // Cancels every running download; their records get no hand-back.
    void cancel_all() noexcept;

    const std::vector<std::shared_ptr<ScheduledDownload>>& items() const { return _items; }
    const SchedulerTiming& timing() const { return _timing; }
    // Downloads started and not yet handed back, removed and cleared records' included.
    std::size_t running_count() const { return _running.size(); }

    // Runs after every change of the list or of a status (the screen redraws).
    std::function<void()> on_change;

  private:
    void execute(const std::shared_ptr<ScheduledDownload>& item);
    void hand_back(const std::shared_ptr<ScheduledDownload>& item, bool completed);
    void changed();

    TkPoster _post;
    DownloadStarter _start;
    SchedulerTiming _timing;
    std::vector<std::shared_ptr<ScheduledDownload>> _items;
    // What cancels each record's download while it runs.
    std::map<const ScheduledDownload*, std::function<void()>> _running;
    // Hand-backs posted before the scheduler went hold a weak copy and then do nothing.
    std::shared_ptr<Scheduler*> _self;
};

}  // namespace tarvelo::core
