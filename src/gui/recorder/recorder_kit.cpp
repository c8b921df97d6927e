/*
 * Builds the recorder screens' control rows and preview section and drives one recording through
 * its life. A builder stores widget paths in the caller's RecorderState, and the look, clock and
 * info methods later configure those paths, so a row must be built before anything else touches
 * the state. start_recording makes the task with callbacks that post back through a JobReporter;
 * ticks move the clock, and a done or error report goes through back_to_idle, which releases the
 * task. Whether rec.task is held decides what a press does, and rec.job separates one recording's
 * reports from the next one's.
 */
#include "gui/recorder/recorder_kit.h"

#include <cmath>

#include "core/downloader/platform_detect.h"
#include "gui/kit/colors.h"
#include "support/exception_text.h"

namespace tarvelo::gui {

namespace {

// The button symbols are plain text characters, so the looks change by configuring a label's text
// and need no images.
const std::string RECORD_DOT = "\u25CF";
const std::string PAUSE_BARS = "\u275A\u275A";
const std::string STOP_SQUARE = "\u25A0";
const std::string PLAY = "\u25B6";

}  // namespace

// Asks the combo box for its position, not its text, so two devices with the same name and a
// change of language do not matter to the caller.
int selected_index(tk::Interp& interp, const std::string& combo) {
    return static_cast<int>(interp.call_int({combo, "current"}));
}

void fill_combo(tk::Interp& interp, const std::string& combo,
                const std::vector<std::string>& values) {
    // New values alone do not change the text a combo box shows, so the choice is set separately
    // below.
    interp.call({combo, "configure", "-values", tk::Word(values)});
    if (values.empty()) {
        // Position 0 does not exist in an empty list and Tk would raise an error for it; setting
        // an empty text also clears the entry left from the earlier list.
        interp.call({combo, "set", ""});
    } else {
        interp.call({combo, "current", 0});
    }
}

RecorderKit::RecorderKit(ScreenHost& host, RecorderDevices& devices, RecordingFactory recordings)
    : _host(host), _interp(host.interp), _devices(devices), _recordings(std::move(recordings)) {}

RecorderKit::~RecorderKit() {
    // Ended before the members go, since the recording callbacks capture this and a report may
    // still be on its way when the screen closes.
    _alive.end();
}

// Binds only the press; the hand cursor comes from each label's own options. An empty action is
// accepted and makes the press do nothing.
void RecorderKit::hand_cursor_press(const std::string& button, std::function<void()> action) {
    _interp.bind(button, "<Button-1>", [action = std::move(action)](const tk::Event&) {
        if (action) {
            action();
        }
    });
}

// Widget paths are built from the parent's, so each parent can hold one control row: a second
// would ask Tk for a ".controls" that already exists. Frames are created from the outside in
// because Tk needs the parent first.
void RecorderKit::_build_rec_button_row(RecorderState& rec, const std::string& parent,
                                        Actions actions) {
    const std::string card = parent + ".controls";
    _interp.call({"frame", card, "-bg", COLORS.bg_card, "-highlightthickness", 1,
                  "-highlightbackground", COLORS.border});
    _interp.call(
        {"pack", card, "-fill", "x", "-pady", tk::Word{0, 12}, "-ipady", 14, "-ipadx", 14});
    const std::string row = card + ".row";
    _interp.call({"frame", row, "-bg", COLORS.bg_card});
    _interp.call({"pack", row, "-fill", "x", "-padx", 15});
    const std::string buttons = row + ".buttons";
    _interp.call({"frame", buttons, "-bg", COLORS.bg_card});
    _interp.call({"pack", buttons, "-side", "left", "-padx", tk::Word{0, 15}});

    rec.rec_btn = buttons + ".rec";
    // A text label measures its width in characters and its height in lines, so 6 by 2 fits the
    // dot over "REC".
    _interp.call({"label", rec.rec_btn, "-text", RECORD_DOT + "\nREC", "-font",
                  _host.font(11, {"bold"}), "-justify", "center", "-bg", COLORS.error, "-fg",
                  "white", "-width", 6, "-height", 2, "-cursor", "hand2"});
    _interp.call({"pack", rec.rec_btn});
    hand_cursor_press(rec.rec_btn, std::move(actions.on_toggle));

    // Here the control row holds just pause and stop; in the green block it holds the record
    // button as well.
    rec.ctrl_row = buttons + ".ctrl";
    _interp.call({"frame", rec.ctrl_row, "-bg", COLORS.bg_card});
    _interp.call({"pack", rec.ctrl_row, "-pady", tk::Word{4, 0}});
    rec.pause_btn = rec.ctrl_row + ".pause";
    _interp.call({"label", rec.pause_btn, "-text", PAUSE_BARS, "-font", _host.font(10, {"bold"}),
                  "-bg", COLORS.warning, "-fg", "white", "-cursor", "hand2", "-width", 3, "-pady",
                  4});
    _interp.call({"pack", rec.pause_btn, "-side", "left", "-padx", tk::Word{0, 3}});
    hand_cursor_press(rec.pause_btn, std::move(actions.on_pause));
    rec.stop_btn = rec.ctrl_row + ".stop";
    _interp.call({"label", rec.stop_btn, "-text", STOP_SQUARE, "-font", _host.font(10, {"bold"}),
                  "-bg", COLORS.error, "-fg", "white", "-cursor", "hand2", "-width", 3, "-pady",
                  4});
    _interp.call({"pack", rec.stop_btn, "-side", "left", "-padx", tk::Word{3, 0}});
    hand_cursor_press(rec.stop_btn, std::move(actions.on_stop));

    const std::string texts = row + ".texts";
    _interp.call({"frame", texts, "-bg", COLORS.bg_card});
    _interp.call({"pack", texts, "-side", "left", "-fill", "x", "-expand", 1});
    rec.timer_label = texts + ".clock";
    _interp.call({"label", rec.timer_label, "-text", "00:00", "-font", _host.font(18, {"bold"}),
                  "-bg", COLORS.bg_card, "-fg", COLORS.text});
    _interp.call({"pack", rec.timer_label, "-anchor", "w"});
    rec.info_label = texts + ".info";
    _interp.call({"label", rec.info_label, "-text", _host.t("rec_click_to_start"), "-font",
                  _host.font(9), "-bg", COLORS.bg_card, "-fg", COLORS.text_secondary, "-wraplength",
                  560, "-justify", "left", "-anchor", "w"});
    _interp.call({"pack", rec.info_label, "-anchor", "w", "-fill", "x"});
}

void RecorderKit::_build_green_rec_button_row(RecorderState& rec, const std::string& parent,
                                              Actions actions) {
    // Set before anything is shown, because the look methods read it to choose between texts with
    // words and bare symbols.
    rec.green = true;
    const std::string block = parent + ".controls";
    _interp.call({"frame", block, "-bg", COLORS.bg});
    _interp.call({"pack", block, "-fill", "x", "-pady", tk::Word{4, 0}});
    rec.timer_label = block + ".clock";
    _interp.call({"label", rec.timer_label, "-text", "00:00", "-font", _host.font(20, {"bold"}),
                  "-bg", COLORS.bg, "-fg", COLORS.text});
    _interp.call({"pack", rec.timer_label, "-anchor", "w", "-pady", tk::Word{0, 8}});

    // The start button over pause and stop, which share the width: on one row the three
    // need more than the narrow columns these blocks stand in, all the more once pause
    // reads "Resume".
    rec.ctrl_row = block + ".buttons";
    _interp.call({"frame", rec.ctrl_row, "-bg", COLORS.bg});
    _interp.call({"pack", rec.ctrl_row, "-fill", "x"});
    // The shared uniform group keeps both columns equally wide whatever their texts: a row 320
    // pixels wide gives 160 to each, also when the pause text changes.
    _interp.call(
        {"grid", "columnconfigure", rec.ctrl_row, "0 1", "-weight", 1, "-uniform", "half"});
    rec.rec_btn = rec.ctrl_row + ".rec";
    _interp.call({"label", rec.rec_btn, "-text", RECORD_DOT + "  " + _host.t("rec_start_recording"),
                  "-font", _host.font(11, {"bold"}), "-bg", COLORS.rec_green, "-fg", "white",
                  "-cursor", "hand2", "-pady", 12});
    _interp.call({"grid", rec.rec_btn, "-row", 0, "-column", 0, "-columnspan", 2, "-sticky", "ew"});
    hand_cursor_press(rec.rec_btn, std::move(actions.on_toggle));
    rec.pause_btn = rec.ctrl_row + ".pause";
    _interp.call({"label", rec.pause_btn, "-text",
                  PAUSE_BARS + "  " + _host.t("rec_pause_recording"), "-font",
                  _host.font(10, {"bold"}), "-bg", COLORS.warning, "-fg", "white", "-cursor",
                  "hand2", "-pady", 8});
    // The 2 pixels right of pause and the 2 left of stop make a gap of 4, the same as the space
    // above them.
    _interp.call({"grid", rec.pause_btn, "-row", 1, "-column", 0, "-sticky", "ew", "-padx",
                  tk::Word{0, 2}, "-pady", tk::Word{4, 0}});
    hand_cursor_press(rec.pause_btn, std::move(actions.on_pause));
    rec.stop_btn = rec.ctrl_row + ".stop";
    _interp.call({"label", rec.stop_btn, "-text",
                  STOP_SQUARE + "  " + _host.t("rec_stop_recording"), "-font",
                  _host.font(10, {"bold"}), "-bg", COLORS.error, "-fg", "white", "-cursor", "hand2",
                  "-pady", 8});
    _interp.call({"grid", rec.stop_btn, "-row", 1, "-column", 1, "-sticky", "ew", "-padx",
                  tk::Word{2, 0}, "-pady", tk::Word{4, 0}});
    hand_cursor_press(rec.stop_btn, std::move(actions.on_stop));

    rec.info_label = block + ".info";
    _interp.call({"label", rec.info_label, "-text", _host.t("rec_click_to_start"), "-font",
                  _host.font(9), "-bg", COLORS.bg, "-fg", COLORS.text_secondary, "-wraplength", 320,
                  "-justify", "left", "-anchor", "w"});
    _interp.call({"pack", rec.info_label, "-anchor", "w", "-fill", "x", "-pady", tk::Word{8, 0}});
}

// Restores all three buttons, whatever look they had. It changes no state, so stop_recording can
// use it while the task is still finishing.
void RecorderKit::_set_rec_btn_idle(const RecorderState& rec) {
    if (rec.green) {
        _interp.call({rec.rec_btn, "configure", "-text",
                      RECORD_DOT + "  " + _host.t("rec_start_recording"), "-bg", COLORS.rec_green,
                      "-cursor", "hand2"});
    } else {
        _interp.call({rec.rec_btn, "configure", "-text", RECORD_DOT + "\nREC", "-bg", COLORS.error,
                      "-cursor", "hand2"});
    }
    // Takes the pause button back from its resume text and green colour, in case the recording
    // ended while paused.
    _set_rec_btn_recording(rec);
}

// Sets the pause and stop buttons alone, which lets the idle look end with it and lets a resume
// undo the paused look.
void RecorderKit::_set_rec_btn_recording(const RecorderState& rec) {
    const std::string pause_text =
        rec.green ? PAUSE_BARS + "  " + _host.t("rec_pause_recording") : PAUSE_BARS;
    _interp.call({rec.pause_btn, "configure", "-text", pause_text, "-bg", COLORS.warning, "-cursor",
                  "hand2"});
    _interp.call({rec.stop_btn, "configure", "-bg", COLORS.error, "-cursor", "hand2"});
}

// Changes only the pause button's text and background; whatever is added here must also be put
// back in _set_rec_btn_recording.
void RecorderKit::_set_rec_btn_paused(const RecorderState& rec) {
    const std::string text = rec.green ? PLAY + "  " + _host.t("rec_resume_recording") : PLAY;
    _interp.call({rec.pause_btn, "configure", "-text", text, "-bg", COLORS.rec_green});
}

void RecorderKit::_update_rec_timer(const RecorderState& rec, double elapsed) {
    // Whole seconds first: format_duration shows zero as "--:--".
    _interp.call(
        {rec.timer_label, "configure", "-text", core::format_duration(std::trunc(elapsed))});
}

// Text and colour go together, so a hint never keeps the red or amber of the state before.
void RecorderKit::set_info(const RecorderState& rec, const std::string& text,
                           std::string_view color) {
    _interp.call({rec.info_label, "configure", "-text", text, "-fg", color});
}

RecorderKit::PreviewSection RecorderKit::_build_preview_section(const std::string& frame,
                                                                std::string_view icon,
                                                                std::string_view title_key,
                                                                const std::string& preview_text) {
    PreviewSection section{.frame = frame, .inner = frame + ".inner"};
    _interp.call({"frame", frame, "-bg", COLORS.bg});
    _interp.call({"frame", section.inner, "-bg", COLORS.bg});
    _interp.call({"pack", section.inner, "-fill", "both", "-expand", 1, "-padx", 20, "-pady", 15});

    const std::string top = section.inner + ".top";
    _interp.call({"frame", top, "-bg", COLORS.bg});
    _interp.call({"pack", top, "-fill", "x", "-pady", tk::Word{0, 12}});
    const PhotoPtr image = _host.kit._icon(std::string(icon), "dark", 18);
    // The label knows the image only by name, so the kit holds the pointer for as long as its
    // widgets may show it.
    _icons.push_back(image);
    // Without an icon the image name is empty and the label shows its title alone.
    _interp.call({"label", top + ".title", "-image", image ? image->name() : "", "-compound",
                  "left", "-text", "  " + _host.t(title_key), "-font", _host.font(16, {"bold"}),
                  "-bg", COLORS.bg, "-fg", COLORS.text});
    _interp.call({"pack", top + ".title", "-side", "left"});
    section.refresh_btn = _build_device_buttons(top, COLORS.bg);

    const std::string body = section.inner + ".body";
    _interp.call({"frame", body, "-bg", COLORS.bg});
    _interp.call({"pack", body, "-fill", "x"});
    section.left = body + ".left";
    _interp.call({"frame", section.left, "-bg", COLORS.bg});
    _interp.call({"pack", section.left, "-side", "left", "-padx", tk::Word{0, 20}, "-anchor", "n"});
    section.preview_label = _build_preview_box(section.left, preview_text);
    section.right = body + ".right";
    _interp.call({"frame", section.right, "-bg", COLORS.bg});
    _interp.call(
        {"pack", section.right, "-side", "left", "-fill", "both", "-expand", 1, "-anchor", "n"});
    return section;
}

RecordingCallbacks RecorderKit::callbacks_for(RecorderState& rec) {
    // Raising the number first cuts off the recording before: with job now 2, a late report that
    // captured 1 no longer matches. The task test drops what arrives after back_to_idle, when the
    // number still matches. The callbacks keep a reference to rec, so it must stay in place while
    // reports can come.
    const std::uint64_t job = ++rec.job;
    // Reports of an earlier recording never reach a later one, nor a screen that is gone.
    const JobReporter reporter(_host.interp, _alive.watch(),
                               [&rec, job] { return rec.job == job && rec.task; });
    RecordingCallbacks callbacks;
    callbacks.on_tick = [this, &rec, reporter](double elapsed) {
        reporter.post([this, &rec, elapsed] {
            _update_rec_timer(rec, elapsed);
            // The task is used without a null test because the reporter's condition already
            // requires one.
            if (rec.stop_requested) {
                rec.task->stop();  // it may not have taken before the capture started
            }
        });
    };
    callbacks.on_done = [this, &rec, reporter](const std::filesystem::path& path) {
        // The path is copied into the posted closure, which runs later than the callback that
        // received it.
        reporter.post([this, &rec, path] { _on_recording_done(rec, path); });
    };
    callbacks.on_error = [this, &rec, reporter](const std::string& message) {
        reporter.post([this, &rec, message] { _on_recording_error(rec, message); });
    };
    return callbacks;
}

void RecorderKit::start_recording(RecorderState& rec, std::vector<std::string> cmd,
                                  std::filesystem::path output) {
    // Cleared before the new task exists; a flag left set would make the first tick stop the new
    // recording.
    rec.stop_requested = false;
    try {
        // Expects no held recording, as toggle ensures for its own start. A throw from the factory
        // leaves rec.task empty and one from start() leaves it set; the handler below copes with
        // both, since it resets the task.
        rec.task = _recordings(std::move(cmd), std::move(output), callbacks_for(rec));
        rec.task->start();
    } catch (...) {
        // Called directly rather than posted, as this already runs on the Tk thread. Resetting the
        // task there also drops reports the failed recording may have sent.
        _on_recording_error(rec, support::describe_exception(std::current_exception()).message);
        return;
    }
    // Reached only after a start that did not throw, so the recording look never covers the idle
    // look the error handler has set.
    _set_rec_btn_recording(rec);
    set_info(rec, _host.t("rec_recording"), COLORS.error);
}

void RecorderKit::toggle(RecorderState& rec, const std::function<void()>& start) {
    // A stopped recording that is still finishing is still held, so another press asks it to stop
    // again instead of starting a second one beside it.
    if (rec.task) {
        stop_recording(rec);
    } else {
        start();
    }
}

void RecorderKit::stop_recording(RecorderState& rec) {
    if (rec.task) {
        rec.task->stop();
        // Remembered so that later ticks repeat the request and pause_recording ignores presses
        // until the end is reported.
        rec.stop_requested = true;
    }
    // The clock and info line are left for back_to_idle, which resets them when the end is
    // reported.
    _set_rec_btn_idle(rec);
}

void RecorderKit::pause_recording(RecorderState& rec) {
    // After a stop the buttons already look idle; a pause accepted now would put the paused look
    // over that.
    if (!rec.task || rec.stop_requested) {
        return;
    }
    if (rec.task->paused()) {
        // The looks change only when the recording accepts the request; on false the button and
        // info line stay as they were.
        if (rec.task->resume()) {
            _set_rec_btn_recording(rec);
            set_info(rec, _host.t("rec_recording"), COLORS.error);
        }
    } else if (rec.task->pause()) {
        _set_rec_btn_paused(rec);
        set_info(rec, _host.t("rec_paused"), COLORS.warning);
    }
}

void RecorderKit::stop_for_exit(RecorderState& rec) {
    if (rec.task) {
        rec.stop_requested = true;
        // Blocks the calling thread, for at most 15 seconds by the limit passed. The task stays
        // held and no look is changed.
        rec.task->stop_and_wait(EXIT_STOP_LIMIT);
    }
}

void RecorderKit::start_failed(const std::string& message) {
    // Only the status line is touched: no recording was made, so there is no state to reset.
    _host.show_status(_host.t("rec_error") + ": " + message, "error");
}

void RecorderKit::back_to_idle(RecorderState& rec) {
    // Released first: from here the reporter's condition fails for this recording, and the record
    // button starts a new one.
    rec.task.reset();
    rec.stop_requested = false;
    _set_rec_btn_idle(rec);
    // Written out because _update_rec_timer(rec, 0) would show "--:--".
    _interp.call({rec.timer_label, "configure", "-text", "00:00"});
    set_info(rec, _host.t("rec_click_to_start"), COLORS.text_secondary);
}

void RecorderKit::_on_recording_done(RecorderState& rec, const std::filesystem::path& path) {
    // Goes idle before the rest, so after_recording finds no held task and may use the device or
    // start anew.
    back_to_idle(rec);
    _refresh_recordings_list(rec.recent);
    _host.show_status(_host.t("rec_saved") + " " + path.filename().string(), "success");
    if (rec.after_recording) {
        rec.after_recording();
    }
}

// Serves both a reported failure and a start that threw, so after_recording also runs for a
// recording that never began. Unlike the done handler, it does not refresh the recent list.
void RecorderKit::_on_recording_error(RecorderState& rec, const std::string& msg) {
    back_to_idle(rec);
    _host.show_status(_host.t("rec_error") + ": " + msg, "error");
    if (rec.after_recording) {
        rec.after_recording();
    }
}

}  // namespace tarvelo::gui
