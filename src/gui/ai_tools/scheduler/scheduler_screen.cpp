/*
 * Shows the form and the list of a core::Scheduler and drives its checks with a Tk timer. The
 * constructor hooks on_change and starts the timer chain, so records can fall due before any
 * widget exists; the widgets, and the variables behind the form, come later from
 * _build_ai_scheduler. Add, remove and clear just pass the request to the scheduler, and the list
 * follows through on_change, which rebuilds the rows from items(). The destructor has to cut the
 * timer, the callback and the wheel area loose, because they all reach back into this object.
 */
#include "gui/ai_tools/scheduler/scheduler_screen.h"

#include <cstdio>

#include "core/folders.h"
#include "gui/ai_tools/ai_tools_screen.h"
#include "gui/ai_tools/sub_tool_layout.h"
#include "gui/frame/wheel_dispatcher.h"
#include "gui/kit/colors.h"
#include "gui/kit/widget_kit.h"
#include "support/log.h"
#include "support/utf8.h"

namespace tarvelo::gui {
namespace {

// The first entry is the form's default. The variable's text goes to the scheduler exactly as
// written here, without passing through the translations.
const std::vector<std::string> REPEATS = {"once", "daily", "weekly"};
const std::vector<std::string> FORMATS = {"mp4", "webm", "mkv", "mp3", "wav"};
constexpr std::string_view ROW_BG = "#f8f9fa";
// Counted in characters, without the "..." that shown_link adds, so a shortened link is 48
// characters long.
constexpr std::size_t LINK_CHARS = 45;

// Pads with a zero but never shortens to two digits: 7 gives "07", 12 stays "12". The form's date
// and time defaults are put together from these.
std::string two_digits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

std::string_view dot_color(core::ScheduleStatus status) {
    switch (status) {
        case core::ScheduleStatus::pending:
            return COLORS.warning;
        case core::ScheduleStatus::running:
            return COLORS.brand;
        case core::ScheduleStatus::completed:
            return COLORS.success;
        case core::ScheduleStatus::failed:
            return COLORS.error;
    }
    // Reached only by a value outside the enumerators. With no default case in the switch, a
    // compiler can still warn when a new status has no colour.
    return COLORS.warning;
}

// The head is a prefix of the link, so equal byte sizes mean nothing was cut and no characters
// need counting here. A 45-character link is returned whole; one of 46 becomes its first 45 plus
// "...".
std::string shown_link(const std::string& url) {
    const std::string_view head = support::first_characters(url, LINK_CHARS);
    return head.size() == url.size() ? url : std::string(head) + "...";
}

}  // namespace

// _scheduler takes its poster from _interp, so _interp must stay declared before it in the class.
// The poster is held by value inside the function given to the scheduler, which therefore does not
// go through this screen to post.
SchedulerScreen::SchedulerScreen(AiToolsScreen& section, core::DownloadStarter start,
                                 core::SchedulerTiming timing)
    : _section(section),
      _host(section.host()),
      _interp(section.host().interp),
      _scheduler([poster = _interp.poster()](
                     std::function<void()> fn) { return poster.post(std::move(fn)); },
                 std::move(start), std::move(timing)) {
    // Set before the first check, so that a change made by that check already has its listener.
    // The redraw returns at once while there is no list frame.
    _scheduler.on_change = [this] { _ai_sched_render_queue(); };
    // Scheduled downloads are due whether or not the screen is ever shown.
    _ai_sched_check();
}

// Cuts every path back into this object before its members go. Ending the token first makes the
// wheel area answer false, and cancelling the timer keeps _ai_sched_check from running on a
// destroyed screen. on_change is cleared because _scheduler is destroyed after this body, when the
// widgets a redraw would need no longer exist.
SchedulerScreen::~SchedulerScreen() {
    _alive.end();
    if (_ai_sched_timer) {
        _interp.after_cancel(*_ai_sched_timer);
    }
    _scheduler.on_change = nullptr;
    tk::destroy_if_exists(_interp, _frame);
}

std::optional<std::string> SchedulerScreen::busy() const {
    const std::size_t running = _scheduler.running_count();
    if (running == 0) {
        return std::nullopt;
    }
    // One running record reads "1 scheduled download", three read "3 scheduled downloads".
    return std::to_string(running) + " scheduled download" + (running == 1 ? "" : "s");
}

void SchedulerScreen::stop() {
    _scheduler.cancel_all();
}

// build_form must run first, since build_choices and build_output dereference the variables it
// creates. The order of the calls is also the order of the blocks from top to bottom. The closing
// redraw shows records the scheduler already holds, or the empty note.
std::string SchedulerScreen::_build_ai_scheduler(const std::string& parent) {
    const SubToolFrame layout = make_sub_tool_frame(_host, parent, "scheduler");
    _frame = layout.frame;
    make_sub_tool_title(_host, layout.inner, _host.t("ai_sched_title"));
    build_form(layout.inner);
    build_choices(layout.inner);
    build_output(layout.inner);
    build_buttons(layout.inner);
    build_list(layout.inner);
    _ai_sched_render_queue();
    return _frame;
}

void SchedulerScreen::build_form(const std::string& inner) {
    // The clock comes from the scheduler's timing, so a timing given to the constructor also
    // decides the date and time the form starts with.
    const core::LocalMinute now = _scheduler.timing().now();
    _ai_sched_url = std::make_unique<tk::Var>(_interp, "");
    _ai_sched_date =
        std::make_unique<tk::Var>(_interp, std::to_string(now.year) + "-" + two_digits(now.month) +
                                               "-" + two_digits(now.day));
    _ai_sched_time =
        std::make_unique<tk::Var>(_interp, two_digits(now.hour) + ":" + two_digits(now.minute));
    _ai_sched_repeat = std::make_unique<tk::Var>(_interp, REPEATS.front());
    _ai_sched_format = std::make_unique<tk::Var>(_interp, FORMATS.front());
    // An empty folder sends the download to the download_folder setting.
    _ai_sched_out_dir = std::make_unique<tk::Var>(_interp, core::default_download_dir_or_empty());

    const std::string caption = inner + ".url_caption";
    _interp.call({"label", caption, "-text", _host.t("ai_sched_url") + ":", "-font", _host.font(10),
                  "-bg", COLORS.bg_card, "-fg", COLORS.text_secondary});
    _interp.call({"pack", caption, "-anchor", "w", "-pady", tk::Word{0, 4}});
    const std::string entry = inner + ".url";
    make_sub_tool_entry(_host, entry, *_ai_sched_url, {"-font", _host.font(10)});
    _interp.call({"pack", entry, "-fill", "x", "-ipady", 7, "-pady", tk::Word{0, 10}});
}

void SchedulerScreen::build_choices(const std::string& inner) {
    const std::string row = inner + ".choices";
    _interp.call({"frame", row, "-bg", COLORS.bg_card});
    _interp.call({"pack", row, "-fill", "x", "-pady", tk::Word{0, 10}});
    // Makes one captioned column and returns its path, in which entry or combo then places the
    // field. The three lambdas capture by reference and run only inside this method.
    const auto column = [&](const std::string& name, const std::string& key) {
        const std::string col = row + "." + name;
        _interp.call({"frame", col, "-bg", COLORS.bg_card});
        _interp.call({"pack", col, "-side", "left", "-padx", tk::Word{0, 15}});
        _interp.call({"label", col + ".caption", "-text", _host.t(key) + ":", "-font",
                      _host.font(9), "-bg", COLORS.bg_card, "-fg", COLORS.text_muted});
        _interp.call({"pack", col + ".caption", "-anchor", "w"});
        return col;
    };
    const auto entry = [&](const std::string& col, const tk::Var& var, int width) {
        make_sub_tool_entry(_host, col + ".entry", var, {"-width", width, "-font", _host.font(10)});
        _interp.call(
            {"pack", col + ".entry", "-anchor", "w", "-ipady", 4, "-pady", tk::Word{2, 0}});
    };
    const auto combo = [&](const std::string& col, const tk::Var& var,
                           const std::vector<std::string>& values) {
        ComboOptions options;
        // Passes the address of a variable the screen owns through a unique_ptr, so the address
        // stays the same for as long as the variable lives.
        options.textvariable = &var;
        const auto field = _host.kit._rounded_combo(col, values, options);
        _interp.call({"pack", field->canvas(), "-anchor", "w", "-pady", tk::Word{2, 0}});
    };
    // The columns are packed to the left, so these calls set the order from left to right.
    entry(column("date", "ai_sched_date"), *_ai_sched_date, 12);
    entry(column("time", "ai_sched_time"), *_ai_sched_time, 8);
    combo(column("repeat", "ai_sched_repeat"), *_ai_sched_repeat, REPEATS);
    combo(column("format", "ai_sched_format"), *_ai_sched_format, FORMATS);
}

void SchedulerScreen::build_output(const std::string& inner) {
    const std::string block = inner + ".output";
    _interp.call({"frame", block, "-bg", COLORS.bg_card});
    _interp.call({"pack", block, "-fill", "x", "-pady", tk::Word{0, 10}});
    _interp.call({"label", block + ".caption", "-text", _host.t("ai_sched_output") + ":", "-font",
                  _host.font(9), "-bg", COLORS.bg_card, "-fg", COLORS.text_muted});
    _interp.call({"pack", block + ".caption", "-anchor", "w"});
    const std::string row = block + ".row";
    _interp.call({"frame", row, "-bg", COLORS.bg_card});
    _interp.call({"pack", row, "-fill", "x", "-pady", tk::Word{2, 0}});
    // The field is read-only, so its text changes through the variable, which the folder chooser
    // sets. These options follow the helper's defaults and Tk lets the last one win, so this "-fg"
    // replaces the default text colour. A read-only entry is painted with -readonlybackground, not
    // -bg.
    make_sub_tool_entry(_host, row + ".folder", *_ai_sched_out_dir,
                        {"-state", "readonly", "-font", _host.font(9), "-fg", COLORS.text_secondary,
                         "-readonlybackground", COLORS.bg_input});
    _interp.call({"pack", row + ".folder", "-side", "left", "-fill", "x", "-expand", 1, "-ipady", 4,
                  "-padx", tk::Word{0, 5}});
    const std::string browse = row + ".browse";
    _interp.call({"button", browse, "-text", _host.t("browse"), "-font", _host.font(9), "-bg",
                  COLORS.bg_secondary, "-fg", COLORS.text, "-relief", "flat", "-padx", 12, "-pady",
                  4, "-cursor", "hand2"});
    // The command is attached in a second step, so that the path given to command() names a button
    // that already exists.
    _interp.call(
        {browse, "configure", "-command",
         _interp.command([this](const auto&) { _section._ai_browse_folder(*_ai_sched_out_dir); },
                         browse)});
    _interp.call({"pack", browse, "-side", "right"});
}

void SchedulerScreen::build_buttons(const std::string& inner) {
    const std::string row = inner + ".buttons";
    _interp.call({"frame", row, "-bg", COLORS.bg_card});
    _interp.call({"pack", row, "-fill", "x", "-pady", tk::Word{4, 10}});
    BtnOptions options;
    options.hover_bg = std::string(COLORS.primary_hover);
    options.font = {std::string(UI_FAMILY), 11, {"bold"}};
    options.padx = 28;
    options.pady = 9;
    // Both buttons call back through `this`, and the form is read at the moment of the click, not
    // here. The destructor removes them together with the frame.
    const auto add = _host.kit._make_btn(
        row, _host.t("ai_sched_add"), [this] { _ai_sched_add(); }, std::string(COLORS.primary),
        options);
    _interp.call({"pack", add->path(), "-side", "left"});
    const std::string clear = row + ".clear";
    _interp.call({"button", clear, "-text", _host.t("ai_sched_clear"), "-font", _host.font(9),
                  "-bg", COLORS.bg_secondary, "-fg", COLORS.text, "-relief", "flat", "-padx", 12,
                  "-pady", 6, "-cursor", "hand2"});
    _interp.call({clear, "configure", "-command",
                  _interp.command([this](const auto&) { _ai_sched_clear(); }, clear)});
    _interp.call({"pack", clear, "-side", "left", "-padx", tk::Word{10, 0}});
}

void SchedulerScreen::build_list(const std::string& inner) {
    const std::string caption = inner + ".queue_caption";
    _interp.call({"label", caption, "-text", _host.t("ai_sched_queue") + ":", "-font",
                  _host.font(10, {"bold"}), "-bg", COLORS.bg_card, "-fg", COLORS.text});
    _interp.call({"pack", caption, "-anchor", "w", "-pady", tk::Word{0, 4}});
    // Rows past the visible height stay reachable: the list scrolls.
    const std::string area = inner + ".queue";
    _interp.call({"frame", area, "-bg", COLORS.bg_card});
    _interp.call({"pack", area, "-fill", "both", "-expand", 1});
    // The rows frame is a child of the canvas, so Tk clips it to the visible area. A non-empty
    // _ai_sched_queue_frame is also what tells _ai_sched_render_queue that it may draw.
    _ai_sched_canvas = area + ".canvas";
    const std::string scrollbar = area + ".scroll";
    _ai_sched_queue_frame = _ai_sched_canvas + ".rows";
    // Asks for a height of one pixel, so the list does not claim Tk's default canvas height;
    // -expand then gives it whatever space the form leaves.
    _interp.call({"canvas", _ai_sched_canvas, "-bg", COLORS.bg_card, "-highlightthickness", 0,
                  "-height", 1});
    _interp.call({"ttk::scrollbar", scrollbar, "-orient", "vertical", "-command",
                  tk::Word{_ai_sched_canvas, "yview"}});
    _interp.call({"frame", _ai_sched_queue_frame, "-bg", COLORS.bg_card});
    const std::string window = _interp.call({_ai_sched_canvas, "create", "window", 0, 0, "-window",
                                             _ai_sched_queue_frame, "-anchor", "nw"});
    // Adding or removing rows resizes their frame, and the scroll region has to follow. With rows
    // 300 pixels high in a canvas of 120, the region grows to 300 and the remaining 180 can be
    // scrolled to.
    _interp.bind(_ai_sched_queue_frame, "<Configure>", [this](const tk::Event&) {
        _interp.call({_ai_sched_canvas, "configure", "-scrollregion",
                      _interp.call({_ai_sched_canvas, "bbox", "all"})});
    });
    // Keeps the rows as wide as the canvas, so each remove button sits at the right edge. Only the
    // width is set; the height stays with the content, or there would be nothing to scroll.
    _interp.bind(_ai_sched_canvas, "<Configure>", [this, window](const tk::Event& event) {
        _interp.call({_ai_sched_canvas, "itemconfigure", window, "-width", event.width});
    });
    _interp.call({_ai_sched_canvas, "configure", "-yscrollcommand", tk::Word{scrollbar, "set"}});
    // Packed before the canvas, so the scrollbar keeps its width when space is short.
    _interp.call({"pack", scrollbar, "-side", "right", "-fill", "y"});
    _interp.call({"pack", _ai_sched_canvas, "-side", "left", "-fill", "both", "-expand", 1});
    // The first function says whether the list is on screen, the second scrolls it. The token is
    // tested first because `this` may be gone, and && then skips the call on _interp. The second
    // function uses `this` without a test, so it relies on the first having been asked.
    _host.wheel.add(
        [this, alive = _alive.watch()] {
            return alive.alive() && _interp.call_bool({"winfo", "ismapped", _ai_sched_canvas});
        },
        [this](int units) {
            _interp.call({_ai_sched_canvas, "yview", "scroll", units, "units"});
        });
}

// Hands over the raw text of the fields and leaves judging it to the scheduler, whose text_key
// explains either outcome. After a success only the link is emptied, so the next one can reuse the
// same time, format and folder; after a refusal everything stays for correction.
void SchedulerScreen::_ai_sched_add() {
    const core::AddOutcome outcome = _scheduler.add({
        .url = _ai_sched_url->get(),
        .date = _ai_sched_date->get(),
        .time = _ai_sched_time->get(),
        .repeat = _ai_sched_repeat->get(),
        .format = _ai_sched_format->get(),
        .output = _ai_sched_out_dir->get(),
    });
    if (outcome.added) {
        _ai_sched_url->set("");
    }
    _host.show_status(_host.t(outcome.text_key), outcome.added ? "success" : "error");
}

// `idx` is the record's position when its row was drawn, so it fits only as long as the rows are
// redrawn after each change to the schedule.
void SchedulerScreen::_ai_sched_remove(std::size_t idx) {
    _scheduler.remove(idx);
}

void SchedulerScreen::_ai_sched_clear() {
    _scheduler.clear();
}

// Each Tk timer fires once, so every check arms the next, and the period counts from the end of a
// check. The constructor starts this chain; a further direct call would start a second one, while
// _ai_sched_timer remembers just the newest timer.
void SchedulerScreen::_ai_sched_check() {
    _scheduler.check();
    _ai_sched_timer = _interp.after(_scheduler.timing().period, [this] { _ai_sched_check(); });
}

void SchedulerScreen::_ai_sched_render_queue() {
    if (_ai_sched_queue_frame.empty()) {
        return;
    }
    // Asks Tk for the children instead of keeping a list of rows. They must go before drawing,
    // because the new rows reuse the names row0, row1 and so on.
    for (const std::string& child :
         _interp.call_list({"winfo", "children", _ai_sched_queue_frame})) {
        _interp.call({"destroy", child});
    }
    const auto& items = _scheduler.items();
    if (items.empty()) {
        const std::string empty = _ai_sched_queue_frame + ".empty";
        _interp.call({"label", empty, "-text", _host.t("ai_sched_empty"), "-font", _host.font(9),
                      "-bg", COLORS.bg_card, "-fg", COLORS.text_muted});
        _interp.call({"pack", empty, "-anchor", "w", "-pady", 8});
    }
    for (std::size_t idx = 0; idx < items.size(); ++idx) {
        draw_row(idx, *items[idx]);
    }
}

// Draws a snapshot of the record: a later change of status shows only after the next redraw. The
// index serves both as the row's widget name and as the argument of its remove button.
void SchedulerScreen::draw_row(std::size_t idx, const core::ScheduledDownload& item) {
    const std::string row = _ai_sched_queue_frame + ".row" + std::to_string(idx);
    _interp.call({"frame", row, "-bg", ROW_BG, "-highlightbackground", COLORS.border,
                  "-highlightthickness", 1});
    _interp.call({"pack", row, "-fill", "x", "-pady", 2});
    const std::string inner = row + ".inner";
    _interp.call({"frame", inner, "-bg", ROW_BG});
    _interp.call({"pack", inner, "-fill", "x", "-padx", 8, "-pady", 4});
    // The colour of this dot is the row's only sign of the record's status.
    _interp.call({"label", inner + ".dot", "-text", "\u25CF", "-font", _host.font(10), "-bg",
                  ROW_BG, "-fg", dot_color(item.status)});
    _interp.call({"pack", inner + ".dot", "-side", "left", "-padx", tk::Word{0, 6}});
    _interp.call({"label", inner + ".link", "-text", shown_link(item.url), "-font", _host.font(9),
                  "-bg", ROW_BG, "-fg", COLORS.text});
    _interp.call({"pack", inner + ".link", "-side", "left", "-padx", tk::Word{0, 10}});
    _interp.call({"label", inner + ".due", "-text",
                  item.date + " " + item.time + " (" + item.repeat + ")", "-font", _host.font(8),
                  "-bg", ROW_BG, "-fg", COLORS.text_muted});
    _interp.call({"pack", inner + ".due", "-side", "left", "-padx", tk::Word{0, 10}});
    const std::string cross = inner + ".remove";
    // The active colours repeat the normal ones, so the button does not change under the pointer.
    _interp.call({"button",
                  cross,
                  "-text",
                  "\u2715",
                  "-font",
                  _host.font(9),
                  "-bg",
                  ROW_BG,
                  "-fg",
                  COLORS.error,
                  "-activebackground",
                  ROW_BG,
                  "-activeforeground",
                  COLORS.error,
                  "-relief",
                  "flat",
                  "-bd",
                  0,
                  "-highlightthickness",
                  0,
                  "-cursor",
                  "hand2"});
    // Captures the index by value, since the click comes long after the drawing loop has ended.
    _interp.call({cross, "configure", "-command",
                  _interp.command([this, idx](const auto&) { _ai_sched_remove(idx); }, cross)});
    _interp.call({"pack", cross, "-side", "right"});
}

}  // namespace tarvelo::gui
