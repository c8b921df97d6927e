/*
 * Starts a download and carries its reports back to the slot. _start_download checks the link,
 * builds the task with its callbacks, prepares the card, adds a queue entry and only then starts
 * the worker. The callbacks run outside the Tk thread, so they touch no widget themselves: they
 * post through a Reporter, or through a gate for progress, and the posted work then updates the
 * card and the queue. A DownloadJob shared by all callbacks holds the task and the queue index,
 * which are not known until after the callbacks have been made.
 */
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <utility>

#include "core/downloader/platform_detect.h"
#include "core/folders.h"
#include "gui/downloader/downloader.h"
#include "gui/downloader/downloader_text.h"
#include "gui/frame/job_reporter.h"
#include "gui/kit/colors.h"
#include "support/utf8.h"

namespace tarvelo::gui {

// One download's reports, from the engine's worker to the Tk thread: they apply only
// while the screen lives and this download is still the slot's current one.
struct DownloaderScreen::Reporter {
    using Apply = std::function<void(DownloaderScreen& screen, DownloadSlot& slot, int idx)>;

    // The job refers to its task weakly, as the task's own callbacks hold the job and a strong
    // reference would keep both alive forever. A task that is already gone fails the test, as does
    // one the slot has replaced or dropped.
    Reporter(DownloaderScreen& screen_, DownloadSlot& slot_)
        : screen(&screen_),
          slot(&slot_),
          reporter(screen_._interp, screen_._alive.watch(), [slot = slot, job = job] {
              const auto task = job->task.lock();
              return task && slot->current_task == task;
          }) {}

    // Any thread.
    void post(Apply apply) const {
        // The queue index is read when the report is applied, not when it is posted. The captured
        // copies let the report outlive this Reporter.
        reporter.post([screen = screen, slot = slot, job = job, apply = std::move(apply)] {
            apply(*screen, *slot, job->queue_idx);
        });
    }

    // Declared first: the reporter's test reads it.
    std::shared_ptr<DownloadJob> job = std::make_shared<DownloadJob>();
    DownloaderScreen* screen;
    DownloadSlot* slot;
    JobReporter reporter;
};

namespace {

// yt-dlp can print progress far faster than a screen can show it: a gate keeps only the
// newest report, so a flood never fills the event queue (which would hold back timers
// and window events). About one screen refresh: faster changes are not worth drawing.
constexpr std::chrono::milliseconds PROGRESS_INTERVAL{25};

}  // namespace

// This can throw when the folder cannot be made, so _start_download and _open_folder both call it
// inside a try block.
std::filesystem::path DownloaderScreen::download_folder() const {
    return core::get_download_dir(_host.settings);
}

// Any state other than "disabled" enables the button.
void DownloaderScreen::set_state(const std::shared_ptr<RoundButton>& button, const char* state) {
    button->set_enabled(std::string_view(state) != "disabled");
}

void DownloaderScreen::_start_download(DownloadSlot& slot) {
    if (slot.current_task) {
        return;
    }
    const std::string link = link_of(slot);
    if (link.empty()) {
        _host.show_status(_host.t("invalid_url"), "error");
        return;
    }
    if (!core::detect_platform(link)) {
        _host.show_status(_host.t("unsupported"), "error");
        return;
    }
    const core::FormatSpec spec = _build_format_spec(slot);
    Reporter reporter(*this, slot);
    std::shared_ptr<core::DownloadTask> task;
    std::filesystem::path folder;
    // Whatever can fail here runs before the slot or the queue is touched, so an error leaves the
    // card as it was.
    try {
        folder = download_folder();
        task = make_task(reporter, link, spec, folder);
    } catch (const std::exception& error) {
        show_error(error.what());
        return;
    }
    prepare_slot(slot);
    const int idx = _queue._dl_queue_add(link, link, spec.label.value_or(""),
                                         [this, s = &slot] { _cancel_download(*s); });
    // The job and the slot must be complete before the start. A report that arrived without the
    // current task set would fail the Reporter's test and be lost.
    reporter.job->task = task;
    reporter.job->queue_idx = idx;
    slot._queue_idx = idx;
    slot.current_task = task;
    task->start();
}

// Each callback takes its own copy of the Reporter, because the one in _start_download ends with
// that call; the copies still share one job. Completion, error and info are posted one by one,
// while progress goes through the gate, where a newer report may replace an older one.
std::shared_ptr<core::DownloadTask> DownloaderScreen::make_task(
    const Reporter& reporter, const std::string& link, const core::FormatSpec& spec,
    const std::filesystem::path& folder) {
    core::DownloadRequest request{
        .url = link,
        .format_spec = spec,
        .output_dir = folder,
        .on_progress = [gate = LatestReportGate<core::jobs::Progress>(
                            _interp, reporter.reporter, PROGRESS_INTERVAL,
                            [screen = this, slot = reporter.slot,
                             job = reporter.job](const core::jobs::Progress& progress) {
                                screen->_update_progress(progress, *slot, job->queue_idx);
                            })](const core::jobs::Progress& progress) { gate.offer(progress); },
        .on_complete =
            [reporter](const core::DownloadResult& result) {
                reporter.post([result](DownloaderScreen& s, DownloadSlot& slot, int idx) {
                    s._handle_complete(result, slot, idx);
                });
            },
        .on_error =
            [reporter](const std::string& message) {
                reporter.post([message](DownloaderScreen& s, DownloadSlot& slot, int idx) {
                    s._handle_error(message, slot, idx);
                });
            },
        .on_info =
            [reporter](const std::optional<core::VideoInfo>& info) { show_info(reporter, info); },
    };
    return core::DownloadTask::create(std::move(request), _host.settings, _options);
}

// Counterpart of end_slot: it clears away the last result and sets the bar to zero, so that
// nothing from the previous run shows.
void DownloaderScreen::prepare_slot(DownloadSlot& slot) {
    _interp.call({"pack", "forget", slot.result_frame});
    _interp.call({"pack", slot.progress_frame, "-fill", "x", "-pady", tk::Word{5, 0}});
    _interp.call({slot.progress_bar, "configure", "-value", 0});
    _interp.call({slot.progress_label, "configure", "-text", _host.t("fetching_info")});
    set_state(slot.download_btn, "disabled");
}

// Runs on the caller's thread, so even the translations are looked up inside the posted functions.
// Missing info does not stop the run: the queue entry keeps its text and the label still moves on
// to "downloading".
void DownloaderScreen::show_info(const Reporter& reporter,
                                 const std::optional<core::VideoInfo>& info) {
    if (info) {
        // The title is cut to 60 characters and copied, since the posted function runs after this
        // call has returned.
        const std::string title = std::string(support::first_characters(info->title, 60));
        reporter.post([title](DownloaderScreen& s, DownloadSlot&, int idx) {
            s._host.show_status(title, "info");
            s._queue._dl_queue_update(idx, {.title = title});
        });
    } else {
        reporter.post([](DownloaderScreen& s, DownloadSlot&, int) {
            s._host.show_status(s._host.t("info_skipped"), "info");
        });
    }
    reporter.post([](DownloaderScreen& s, DownloadSlot& slot, int) {
        s._interp.call({slot.progress_label, "configure", "-text", s._host.t("downloading")});
    });
}

void DownloaderScreen::_update_progress(const core::jobs::Progress& progress, DownloadSlot& slot,
                                        int idx) {
    const double percent = progress.percent.value_or(0);
    // Figures are shown only while downloading with a known percentage; otherwise the stage name
    // is translated and the bar stands at the given value or 0.
    const bool figures = progress.stage == core::jobs::STAGE_DOWNLOADING && progress.percent;
    const std::string label =
        figures ? core::jobs::format_figures(progress) : _host.t(progress.stage);
    _interp.call({slot.progress_bar, "configure", "-value", percent});
    _interp.call({slot.progress_label, "configure", "-text", label});
    // A negative index means there is no queue entry to update; the card itself has been updated
    // by now.
    if (idx < 0) {
        return;
    }
    // Cutting off instead of rounding keeps the text from reaching 100 early: 99.9 shows as 99%,
    // while the bar gets the exact value.
    const auto whole = static_cast<long long>(std::trunc(percent));
    _queue._dl_queue_update(
        idx, {.status = "Descargando " + std::to_string(whole) + "%",
              .color = std::string(COLORS.accent),
              .progress = percent,
              .speed = progress.speed ? core::jobs::format_speed(*progress.speed) : std::string()});
}

}  // namespace tarvelo::gui
