/*
 * Builds the scrollable page of the download screen and handles what concerns the page as a whole:
 * its scroll bar, its error line, its log link and the cancelling of its downloads. The page is a
 * frame placed as a window item inside a canvas, so size changes of either one lead to
 * _dl_sync_scroll, which refreshes the scroll region and shows or hides the bar. The download
 * slots are shared state: busy reads them and stop cancels their tasks, while the destructor
 * relies on stop before it removes the widgets.
 */
#include "gui/downloader/downloader.h"

#include "core/folders.h"
#include "gui/frame/wheel_dispatcher.h"
#include "gui/kit/colors.h"
#include "platform/open_path.h"

namespace tarvelo::gui {

DownloaderScreen::DownloaderScreen(ScreenHost& host, core::HistoryStore& history,
                                   core::DownloadTaskOptions options)
    : _host(host),
      _interp(host.interp),
      _kit(host.kit),
      _history(history),
      _options(std::move(options)),
      _queue(host.interp, host.kit) {}

DownloaderScreen::~DownloaderScreen() {
    // The watch ends first, so a late message from _open_path finds it ended and is dropped
    // instead of reaching show_error on a dying object.
    _alive.end();
    stop();
    tk::destroy_if_exists(_interp, _section);
}

void DownloaderScreen::shown() {
    if (on_shown) {
        on_shown();
    }
}

void DownloaderScreen::hidden() {
    if (on_hidden) {
        on_hidden();
    }
}

// Empty when nothing runs. A task that is already cancelled does not count, even while its slot
// still holds it: three tasks with one cancelled give "2 downloads", a single live one gives "1
// download".
std::optional<std::string> DownloaderScreen::busy() const {
    std::size_t running = 0;
    for (const auto& slot : slots) {
        running += slot && slot->current_task && !slot->current_task->cancelled() ? 1 : 0;
    }
    if (running == 0) {
        return std::nullopt;
    }
    return std::to_string(running) + (running == 1 ? " download" : " downloads");
}

// Only asks the tasks to cancel. The slots keep their task pointers and widgets as they are,
// unlike in _cancel_download, which also resets the slot.
void DownloaderScreen::stop() {
    for (const auto& slot : slots) {
        if (slot && slot->current_task) {
            slot->current_task->cancel();
        }
    }
}

// Returns the path of the new frame without packing it; placing it is left to the caller. The
// scroll bar is created here but not packed either, since _dl_sync_scroll decides that from the
// measured heights.
std::string DownloaderScreen::_build_downloader_section(const std::string& parent) {
    _section = _kit.child_path(parent, "downloader");
    _interp.call({"frame", _section, "-bg", COLORS.bg});
    _canvas = _section + ".canvas";
    _scrollbar = _section + ".scroll";
    _main_frame = _canvas + ".main";
    _interp.call({"canvas", _canvas, "-bg", COLORS.bg, "-highlightthickness", 0});
    _interp.call({"ttk::scrollbar", _scrollbar, "-orient", "vertical", "-command",
                  tk::Word{_canvas, "yview"}});
    _interp.call({"frame", _main_frame, "-bg", COLORS.bg, "-padx", 20, "-pady", 12});
    const std::string window =
        _interp.call({_canvas, "create", "window", 0, 0, "-window", _main_frame, "-anchor", "nw"});
    _interp.call({_canvas, "configure", "-yscrollcommand", tk::Word{_scrollbar, "set"}});

    _interp.bind(_main_frame, "<Configure>", [this](const tk::Event&) { _dl_sync_scroll(); });
    // A canvas does not stretch its window items, so the frame is given the canvas width by hand.
    // A new width can change the height the content needs, hence the sync afterwards.
    _interp.bind(_canvas, "<Configure>", [this, window](const tk::Event& event) {
        _interp.call({_canvas, "itemconfigure", window, "-width", event.width});
        _dl_sync_scroll();
    });
    _interp.call({"pack", _canvas, "-side", "left", "-fill", "both", "-expand", 1});
    // The first callback tells whether this section is on screen, the second scrolls it; positive
    // units move the view down.
    _host.wheel.add(
        [this] {
            return _interp.call_bool({"winfo", "ismapped", _section});
        },
        [this](int units) {
            _interp.call({_canvas, "yview", "scroll", units, "units"});
        });

    const std::string log_row = _main_frame + ".logrow";
    _interp.call({"frame", log_row, "-bg", COLORS.bg});
    _interp.call({"pack", log_row, "-fill", "x", "-pady", tk::Word{0, 8}});
    const std::string log_link = log_row + ".link";
    _interp.call({"label", log_link, "-text", _host.t("rec_view_log"), "-font",
                  _host.font(8, {"underline"}), "-bg", COLORS.bg, "-fg", COLORS.text_muted,
                  "-cursor", "hand2"});
    _interp.call({"pack", log_link, "-side", "right"});
    _interp.bind(log_link, "<Button-1>", [this](const tk::Event&) { _open_download_log(); });

    // Slots of an earlier build are dropped before the modules for indexes 0 to NUM_DOWNLOAD_SLOTS
    // - 1 are built. Widgets packed to the top stack in call order, so the calls below also set
    // the layout: modules, optional banner, queue.
    slots.clear();
    for (int i = 0; i < NUM_DOWNLOAD_SLOTS; ++i) {
        _build_download_module(_main_frame, i);
    }
    if (build_banner) {
        build_banner(_main_frame);
    }
    // The panel receives the sync as a callback, so it can have the scroll region measured again.
    _queue._build_dl_queue_panel(_main_frame, [this] { _dl_sync_scroll(); });
    return _section;
}

// Compares the height the content asks for with the height the canvas really has. Two pixels of
// excess are tolerated: in a view of 600, content of 602 needs no bar and content of 603 does.
void DownloaderScreen::_dl_sync_scroll() {
    _interp.call({_canvas, "configure", "-scrollregion", _interp.call({_canvas, "bbox", "all"})});
    bool overflow = true;
    try {
        const long long content = _interp.call_int({"winfo", "reqheight", _main_frame});
        const long long view = _interp.call_int({"winfo", "height", _canvas});
        overflow = content > view + 2;
    } catch (const tk::Error&) {
        // Sizes that cannot be read count as overflow: the scroll bar stays reachable.
    }
    const bool shown = _interp.call({"winfo", "manager", _scrollbar}) == "pack";
    // Packing only on a change keeps a refresh from causing another <Configure>.
    if (overflow) {
        if (!shown) {
            // Pack hands out space in list order and the canvas expands, so the bar must stand
            // before it in the list to get its width when room is short.
            _interp.call({"pack", _scrollbar, "-side", "right", "-fill", "y", "-before", _canvas});
        }
    } else {
        if (shown) {
            _interp.call({"pack", "forget", _scrollbar});
        }
        // Content that fits goes back to the top, also when the bar was hidden already, so no part
        // stays scrolled out of sight.
        _interp.call({_canvas, "yview", "moveto", 0});
    }
}

void DownloaderScreen::show_error(const std::string& message) {
    _host.show_status(_host.t("error") + ": " + message, "error");
}

void DownloaderScreen::_open_download_log() {
    std::filesystem::path log;
    try {
        log = core::get_data_dir() / "download_debug.log";
    } catch (const std::exception& error) {
        show_error(error.what());
        return;
    }
    if (!std::filesystem::exists(log)) {
        _host.show_status(_host.t("download_log_not_found"), "warning");
        return;
    }
    // The callback holds its own copy of the watch beside the raw `this`, because a message may
    // arrive after the screen is gone.
    const LifetimeWatch alive = _alive.watch();
    try {
        _kit._open_path(log, [this, alive](const std::string& message) {
            if (alive.alive()) {
                show_error(message);
            }
        });
    } catch (const std::exception& error) {
        show_error(error.what());
    }
}

}  // namespace tarvelo::gui
