/*
 * Ends a download in its slot, whether it completed, failed or was cancelled. All three ways pass
 * through end_slot, which frees the slot for the next download, and then report to the status line
 * and, where there is one, to the queue row. Only a completed download fills the result panel and
 * enters the history.
 */
#include "gui/colors.h"
#include "gui/downloader.h"
#include "gui/downloader_text.h"

namespace tarvelo::gui {

// Dropping the task is what makes busy stop counting this slot. The progress frame is only
// unpacked, not destroyed, so it can be packed again.
void DownloaderScreen::end_slot(DownloadSlot& slot) {
    slot.current_task.reset();
    _interp.call({"pack", "forget", slot.progress_frame});
    set_state(slot.download_btn, "normal");
}

// A negative `idx` means the download has no queue row; the slot, history and status line are
// still updated.
void DownloaderScreen::_handle_complete(const core::DownloadResult& result, DownloadSlot& slot,
                                        int idx) {
    end_slot(slot);
    // The file and its folder are recorded together and only on success; an error or a cancel
    // leaves the previous pair in place.
    slot.last_file = result.file;
    slot._last_dir = slot._download_dir;
    const std::string title = result.title.empty() ? "Download complete" : result.title;
    const std::string meta = result.size_human + " - " + result.format;
    _interp.call({slot.result_title, "configure", "-text", title});
    _interp.call({slot.result_meta, "configure", "-text", meta});
    _interp.call({"pack", slot.result_frame, "-fill", "x", "-pady", tk::Word{5, 0}});
    _history._add_to_history(result);
    if (idx >= 0) {
        // Stripping spaces and dashes from both ends removes a separator with nothing beside it:
        // "12 MB - " becomes "12 MB", while "12 MB - MP4" stays whole.
        _queue._dl_queue_complete(idx, true, result.title, text::strip(meta, " -"));
    }
    _host.show_status(_host.t("download_complete"), "success");
}

void DownloaderScreen::_handle_error(const std::string& error_msg, DownloadSlot& slot, int idx) {
    end_slot(slot);
    if (idx >= 0) {
        _queue._dl_queue_complete(idx, false);
    }
    // The engine's messages are its own texts: shown as given in every language.
    show_error(error_msg);
}

void DownloaderScreen::_cancel_download(DownloadSlot& slot) {
    if (slot.current_task) {
        // Must come before end_slot, which lets go of the task pointer.
        slot.current_task->cancel();
    }
    end_slot(slot);
    const auto& entries = _queue._dl_queue_entries();
    // The index is checked against the current list: with three entries only 0 to 2 reach a row,
    // and anything else skips to the status message.
    if (slot._queue_idx >= 0 && slot._queue_idx < static_cast<int>(entries.size())) {
        const QueueEntry& e = entries[static_cast<std::size_t>(slot._queue_idx)];
        for (const std::string* widget : {&e.progress, &e.speed_lbl, &e.cancel_btn}) {
            // Each widget is tested on its own, since a Tk command on a destroyed one would fail.
            if (_queue.exists(*widget)) {
                _interp.call({"pack", "forget", *widget});
            }
        }
        if (_queue.exists(e.status_lbl)) {
            _interp.call({e.status_lbl, "configure", "-text", "Cancelado", "-fg", COLORS.warning});
        }
        if (_queue.exists(e.num_badge)) {
            _interp.call({e.num_badge, "configure", "-bg", COLORS.warning});
        }
    }
    _host.show_status("Download cancelled", "info");
}

}  // namespace tarvelo::gui
