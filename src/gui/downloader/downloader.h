#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/downloader/download_task.h"
#include "core/downloader/records.h"
#include "core/history/history_store.h"
#include "gui/downloader/download_queue.h"
#include "gui/frame/job_reporter.h"
#include "gui/frame/screen.h"
#include "gui/frame/screen_host.h"
#include "gui/kit/widget_kit.h"
#include "tk/var.h"

namespace tarvelo::gui {

// Download modules the download screen builds.
inline constexpr int NUM_DOWNLOAD_SLOTS = 1;

// One download module of the download section: its widgets and its state. A module is
// busy exactly while current_task is set. Tk thread only.
struct DownloadSlot {
    int index = 0;
    std::shared_ptr<core::DownloadTask> current_task;
    std::optional<std::filesystem::path> last_file;

    std::string url_entry;
    std::shared_ptr<RoundButton> download_btn;
    std::unique_ptr<tk::Var> media_type_var;
    std::shared_ptr<Segment> video_type_btn;
    std::shared_ptr<Segment> audio_type_btn;
    std::string video_quality_frame;
    std::string resolution_combo;
    std::string audio_quality_frame;
    std::unique_ptr<tk::Var> audio_format_var;
    std::string bitrate_combo;
    std::shared_ptr<Segment> mp3_btn;
    std::shared_ptr<Segment> wav_btn;
    std::string platform_label;
    std::string progress_frame;
    std::string progress_bar;
    std::string progress_label;
    std::shared_ptr<RoundButton> cancel_btn;
    std::string result_frame;
    std::string result_title;
    std::string result_meta;
    std::shared_ptr<RoundButton> open_file_btn;
    std::shared_ptr<RoundButton> open_folder_btn;
    std::shared_ptr<RoundButton> delete_file_btn;

    // The queue card of the current or last download; -1 for none.
    int _queue_idx = -1;
    // The placeholder the entry last showed: after a change of language it still counts
    // as no link.
    std::string _placeholder;
    // The folder last_file went to; deleting stays inside it.
    std::filesystem::path _last_dir;
    // last_file was guessed, not named by yt-dlp: it may be the user's own, so it is
    // never offered for deletion.
    bool _last_file_guessed = false;
};

// One download as its reports know it: a report applies only while its task is still
// the slot's current task, so nothing of a cancelled or ended download reaches the slot
// or the card of the next one.
struct DownloadJob {
    std::weak_ptr<core::DownloadTask> task;
    int queue_idx = -1;
};

// The download section: one scrollable column with the diagnostic-log link, the
// download module(s) and the queue panel. Tk thread only; the probe and the download run
// on workers whose every result comes back by a post.
class DownloaderScreen : public Screen {
  public:
    // `options` go to every download (tests shrink its time limits).
    DownloaderScreen(ScreenHost& host, core::HistoryStore& history,
                     core::DownloadTaskOptions options = {});
    // Cancels running downloads, which ends a running probe too; its worker starts nothing.
    ~DownloaderScreen() override;

    std::string build(const std::string& parent) override {
        return _build_downloader_section(parent);
    }
    void shown() override;
    void hidden() override;
    // "N downloads" while downloads run that were not cancelled.
    std::optional<std::string> busy() const override;
    // Cancels every running download.
    void stop() override;

    // Builds the section into `parent` and returns its frame, unpacked.
    std::string _build_downloader_section(const std::string& parent);
    void _dl_sync_scroll();
    void _open_download_log();

    DownloadSlot& _build_download_module(const std::string& parent, int index);
    void _build_platform_chips(const std::string& parent);

    void _on_url_focus_in(DownloadSlot& slot);
    void _on_url_focus_out(DownloadSlot& slot);
    void _paste_url(DownloadSlot& slot);
    void _on_url_change(DownloadSlot& slot);

    void _refresh_media_segment(DownloadSlot& slot);
    void _on_media_type_change(DownloadSlot& slot);
    void _refresh_audio_segment(DownloadSlot& slot);
    void _on_audio_format_change(DownloadSlot& slot);
    void _update_quality_panel(DownloadSlot& slot);
    core::FormatSpec _build_format_spec(const DownloadSlot& slot) const;

    // Starts the slot's download; a busy slot, an empty link or an unknown site change
    // nothing (the last two say so on the status line).
    void _start_download(DownloadSlot& slot);
    // Shows one progress record: yt-dlp's figures while it downloads, else the
    // stage's text; the queue card gets the whole percent and the speed.
    void _update_progress(const core::jobs::Progress& progress, DownloadSlot& slot, int idx);
    void _handle_complete(const core::DownloadResult& result, DownloadSlot& slot, int idx);
    void _handle_error(const std::string& error_msg, DownloadSlot& slot, int idx);
    void _cancel_download(DownloadSlot& slot);

    void _open_file(DownloadSlot& slot);
    void _open_folder(DownloadSlot& slot);
    void _delete_file(DownloadSlot& slot);

    // The link as typed: stripped, and empty while the entry shows a placeholder.
    std::string link_of(const DownloadSlot& slot) const;
    std::filesystem::path download_folder() const;

    std::vector<std::unique_ptr<DownloadSlot>> slots;
    // Builds the promotional slider into the content frame, between the modules and the
    // queue panel; unset, there is none.
    std::function<void(const std::string& frame)> build_banner;
    // Run when the section is shown and hidden (the window's slider rotates only while
    // it can be seen).
    std::function<void()> on_shown;
    std::function<void()> on_hidden;
    DownloadQueue& queue() noexcept { return _queue; }
    const std::string& section() const noexcept { return _section; }
    const std::string& _dl_section_canvas() const noexcept { return _canvas; }

  private:
    struct Reporter;

    void build_module_rows(DownloadSlot& slot, const std::string& card);
    void build_quality_panels(DownloadSlot& slot, const std::string& card);
    void build_progress_area(DownloadSlot& slot, const std::string& card);
    void build_result_area(DownloadSlot& slot, const std::string& card);
    void bind_entry(DownloadSlot& slot);
    bool is_placeholder(const DownloadSlot& slot, const std::string& content) const;
    std::shared_ptr<core::DownloadTask> make_task(const Reporter& reporter, const std::string& link,
                                                  const core::FormatSpec& spec,
                                                  const std::filesystem::path& folder);
    void prepare_slot(DownloadSlot& slot);
    // The engine's worker: shows what the probe learnt before the download starts.
    static void show_info(const Reporter& reporter, const std::optional<core::VideoInfo>& info);
    void end_slot(DownloadSlot& slot);
    void set_state(const std::shared_ptr<RoundButton>& button, const char* state);
    void show_error(const std::string& message);

    ScreenHost& _host;
    tk::Interp& _interp;
    WidgetKit& _kit;
    core::HistoryStore& _history;
    const core::DownloadTaskOptions _options;
    DownloadQueue _queue;
    std::string _section;
    std::string _canvas;
    std::string _scrollbar;
    std::string _main_frame;
    std::vector<PhotoPtr> _chip_photos;
    // Posts from workers check it: none runs after the screen is gone.
    LifetimeToken _alive;
};

}  // namespace tarvelo::gui
