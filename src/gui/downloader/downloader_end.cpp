/*
 * Ends a download run on its slot, whether it completed, failed or was cancelled. All three ways
 * go through end_slot, which drops the task, hides the progress area and enables the download
 * button again; after that the queue is told how its entry ended. Completion also fills the result
 * area and adds the download to the history.
 */
#include "gui/downloader/downloader.h"
#include "gui/downloader/downloader_text.h"

namespace tarvelo::gui {

void DownloaderScreen::end_slot(DownloadSlot& slot) {
    slot.current_task.reset();
    _interp.call({"pack", "forget", slot.progress_frame});
    set_state(slot.download_btn, "normal");
}

void DownloaderScreen::_handle_complete(const core::DownloadResult& result, DownloadSlot& slot,
                                        int idx) {
    // Reports reach the slot only while their task is its current one.
    slot._last_dir = slot.current_task->output_dir();
    // This drops the task, so the output folder that _delete_file later checks against has to be
    // read before it.
    end_slot(slot);
    slot.last_file = result.file;
    slot._last_file_guessed = result.guessed;
    // A guessed file gets no delete button, and _delete_file refuses it as well. An earlier run
    // may have hidden the button, so the other branch packs it again.
    if (result.guessed) {
        _interp.call({"pack", "forget", slot.delete_file_btn->path()});
    } else {
        _interp.call(
            {"pack", slot.delete_file_btn->path(), "-side", "left", "-padx", tk::Word{10, 0}});
    }
    const std::string title = result.title.empty() ? "Download complete" : result.title;
    const std::string meta = result.size_human + " - " + result.format;
    _interp.call({slot.result_title, "configure", "-text", title});
    _interp.call({slot.result_meta, "configure", "-text", meta});
    _interp.call({"pack", slot.result_frame, "-fill", "x", "-pady", tk::Word{5, 0}});
    _history._add_to_history(result);
    _queue._dl_queue_complete(idx, true, result.title, text::strip(meta, " -"));
    _host.show_status(_host.t("download_complete"), "success");
}

void DownloaderScreen::_handle_error(const std::string& error_msg, DownloadSlot& slot, int idx) {
    end_slot(slot);
    _queue._dl_queue_complete(idx, false);
    // The engine's messages are its own texts: shown as given in every language.
    show_error(error_msg);
}

void DownloaderScreen::_cancel_download(DownloadSlot& slot) {
    if (slot.current_task) {
        slot.current_task->cancel();
    }
    // Once the task is dropped, reports still on their way from it no longer match the slot's
    // current task and are discarded.
    end_slot(slot);
    _queue._dl_queue_cancelled(slot._queue_idx);
    _host.show_status("Download cancelled", "info");
}

}  // namespace tarvelo::gui
