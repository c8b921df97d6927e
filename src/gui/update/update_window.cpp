/*
 * Shows a modal progress window and feeds it from a worker. The function that progress_sink()
 * returns runs on the worker, folds each text into a running reading and offers both to _gate,
 * whose callback calls _update() on the Tk thread. _update() changes the widgets and remembers the
 * bar's last mode, so that it can tell when to start or stop the animation.
 */
#include "gui/update/update_window.h"

#include <chrono>
#include <memory>

#include "gui/kit/colors.h"

namespace tarvelo::gui {
namespace {

using namespace std::chrono_literals;

// A report at most this often: enough for a smooth bar.
constexpr auto REPORT_INTERVAL = 25ms;
// The animation's step while the download's size is unknown.
constexpr int ANIMATION_STEP_MS = 15;

}  // namespace

// _gate has to be declared after _alive, since its initialiser takes a watch on that token.
UpdateWindow::UpdateWindow(ScreenHost& host, const std::string& title)
    : _host(host),
      _win(host.interp.unique_name(".update_window")),
      _progress_label(_win + ".message"),
      _pct_label(_win + ".percent"),
      _bar(_win + ".bar"),
      _gate(host.interp, JobReporter(host.interp, _alive.watch(), nullptr), REPORT_INTERVAL,
            [this](const Shown& shown) { _update(shown.msg, shown.view); }) {
    tk::Interp& interp = _host.interp;
    interp.call({"toplevel", _win, "-bg", COLORS.bg});
    interp.call({"wm", "title", _win, title});
    interp.call({"wm", "geometry", _win, "450x140"});
    interp.call({"wm", "transient", _win, "."});
    // The user cannot cancel: the window goes when the staging has ended.
    interp.call(
        {"wm", "protocol", _win, "WM_DELETE_WINDOW", interp.command([](const auto&) {}, _win)});
    interp.call({"label", _progress_label, "-text", _host.t("update_downloading"), "-font",
                 _host.font(10), "-bg", COLORS.bg, "-fg", COLORS.text, "-wraplength", 400});
    interp.call({"pack", _progress_label, "-pady", tk::Word{20, 5}, "-padx", 20});
    interp.call({"label", _pct_label, "-text", "0%", "-font", _host.font(9, {"bold"}), "-bg",
                 COLORS.bg, "-fg", COLORS.accent});
    interp.call({"pack", _pct_label, "-pady", tk::Word{0, 5}});
    interp.call({"ttk::progressbar", _bar, "-mode", "determinate", "-style",
                 "Accent.Horizontal.TProgressbar", "-length", 380, "-maximum", 100, "-value", 0});
    interp.call({"pack", _bar, "-pady", 5});
    // A local grab: it keeps input from this application's other windows and leaves other programs
    // alone.
    interp.call({"grab", "set", _win});
}

UpdateWindow::~UpdateWindow() {
    // Reports still under way check this token, so it must end before the widgets go.
    _alive.end();
    close();
}

core::StageProgressFn UpdateWindow::progress_sink() const {
    // The lambda is not mutable, so its reading sits behind a pointer and carries mode and maximum
    // from text to text. Each call of progress_sink() starts a fresh one.
    auto reading = std::make_shared<UpdateProgressView>();
    return [reading, gate = _gate](const std::string& msg) {
        *reading = read_update_progress(msg, *reading);
        gate.offer({msg, *reading});
    };
}

void UpdateWindow::_update(const std::string& msg, const UpdateProgressView& view) {
    tk::Interp& interp = _host.interp;
    interp.call({_progress_label, "configure", "-text", msg});
    // Acting only on a change keeps each new text from restarting a running animation. The stop
    // must come before the switch to determinate, or the timer would go on moving the value.
    if (view.mode != _bar_mode) {
        if (_bar_mode == BarMode::indeterminate) {
            interp.call({_bar, "stop"});
        }
        if (view.mode == BarMode::indeterminate) {
            interp.call({_bar, "configure", "-mode", "indeterminate"});
            interp.call({_bar, "start", ANIMATION_STEP_MS});
        } else {
            interp.call({_bar, "configure", "-mode", "determinate"});
        }
        _bar_mode = view.mode;
    }
    // During the animation the timer steps -value itself, and writing it here would make the bar
    // jump.
    if (view.mode != BarMode::indeterminate) {
        interp.call({_bar, "configure", "-maximum", view.maximum, "-value", view.value});
    }
    interp.call({_pct_label, "configure", "-text", view.percent_text});
}

void UpdateWindow::close() noexcept {
    tk::destroy_if_exists(_host.interp, _win);
}

}  // namespace tarvelo::gui
