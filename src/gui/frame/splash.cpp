/*
 * Builds the borderless start-up window and runs it as a chain of one-shot Tk timers. The
 * constructor lays out the logo or name, the version, the loading text and an empty bar, while
 * show() starts the motion. From there _fade_in raises the opacity step by step, _animate_bar
 * widens the bar, and _close destroys the window and calls the caller's function. Each step arms
 * the next through _later, which keeps the one outstanding timer in _pending so that the
 * destructor can stop the chain at any point.
 */
#include "gui/frame/splash.h"

#include <vector>

#include "core/constants.h"
#include "gui/kit/widget_kit_raster.h"

namespace tarvelo::gui {

// The cast comes before the division because two ints would give 0 for every step below the last;
// step 5 of 20 gives 0.25.
double splash_alpha(int step) {
    return static_cast<double>(step) / SplashScreen::_FADE_STEPS;
}

// Quadratic ease-out, fast at first: 1000 of 2000 ms gives 480 * (1 - 0.25) = 360 pixels. The
// early return matters because the curve turns down past its end: the last tick, 2016, would come
// out as 479.
int splash_bar_width(int elapsed) {
    if (elapsed > SplashScreen::_PROGRESS_DURATION) {
        return SplashScreen::_WIDTH;
    }
    const double frac = static_cast<double>(elapsed) / SplashScreen::_PROGRESS_DURATION;
    return static_cast<int>(SplashScreen::_WIDTH * (1 - (1 - frac) * (1 - frac)));
}

SplashScreen::SplashScreen(tk::Interp& interp, SplashOptions options)
    : _interp(interp), _options(std::move(options)), _fonts(interp) {
    _win = _interp.unique_name(".splash");
    _interp.call({"toplevel", _win});
    _interp.call({"wm", "overrideredirect", _win, 1});
    _interp.call({_win, "configure", "-bg", _BG});
    _interp.call({"wm", "resizable", _win, 0, 0});
    const long long sw = _interp.call_int({"winfo", "screenwidth", _win});
    const long long sh = _interp.call_int({"winfo", "screenheight", _win});
    // Centres the window: on a 1920x1080 screen the geometry is 480x320+720+380.
    _interp.call({"wm", "geometry", _win,
                  std::to_string(_WIDTH) + "x" + std::to_string(_HEIGHT) + "+" +
                      std::to_string((sw - _WIDTH) / 2) + "+" +
                      std::to_string((sh - _HEIGHT) / 2)});
    try {
        _interp.call({"wm", "attributes", _win, "-alpha", 0.0});
    } catch (const tk::Error&) {
        // Without transparency the splash is opaque from the start.
    }
    _interp.call({"wm", "attributes", _win, "-topmost", 1});
    try {
        _load_logo(_options.base_dir / "assets" / "logo.png");
    } catch (const std::exception&) {
        _logo_photo.reset();  // the name is shown instead
    }

    const std::string container = _win + ".container";
    _interp.call({"frame", container, "-bg", _BG});
    _interp.call({"place", container, "-relx", 0.5, "-rely", 0.45, "-anchor", "center"});
    const auto font = [&](int size, std::vector<std::string> styles = {}) {
        return _fonts.word(FontSpec{std::string(UI_FAMILY), size, std::move(styles)});
    };
    if (_logo_photo) {
        _interp.call({"label", container + ".logo", "-image", _logo_photo->name(), "-bg", _BG});
        _interp.call({"pack", container + ".logo", "-pady", tk::Word{0, 16}});
    } else {
        _interp.call({"label", container + ".logo", "-text", "Tarvelo Pro", "-font",
                      font(24, {"bold"}), "-bg", _BG, "-fg", _TEXT});
        _interp.call({"pack", container + ".logo", "-pady", tk::Word{0, 16}});
    }
    _interp.call({"label", container + ".version", "-text", "v" + std::string(core::APP_VERSION),
                  "-font", font(10), "-bg", _BG, "-fg", _TEXT_MUTED});
    _interp.call({"pack", container + ".version"});
    _interp.call({"label", container + ".loading", "-text", "Cargando...", "-font", font(9), "-bg",
                  _BG, "-fg", _TEXT_SEC});
    _interp.call({"pack", container + ".loading", "-pady", tk::Word{12, 0}});

    const std::string bar_frame = _win + ".track";
    _interp.call({"frame", bar_frame, "-bg", _BG, "-height", _BAR_HEIGHT});
    _interp.call({"pack", bar_frame, "-side", "bottom", "-fill", "x"});
    _interp.call({"pack", "propagate", bar_frame, 0});
    _bar = bar_frame + ".bar";
    _interp.call({"frame", _bar, "-bg", _ACCENT, "-width", 0, "-height", _BAR_HEIGHT});
    // No width is given here; _animate_bar sets it later through "place configure", which leaves
    // the position and height as they are.
    _interp.call({"place", _bar, "-x", 0, "-y", 0, "-height", _BAR_HEIGHT});
}

SplashScreen::~SplashScreen() {
    // The waiting timer's callback holds a bare `this`, so it must not fire once the object is
    // gone.
    if (_pending) {
        _interp.after_cancel(*_pending);
    }
    tk::destroy_if_exists(_interp, _win);
}

void SplashScreen::_load_logo(const std::filesystem::path& file) {
    const cv::Mat image = read_rgba(file);
    if (image.empty()) {
        return;  // the name is shown instead
    }
    // Fits the logo to 360 pixels wide and keeps its proportions: 720x200 becomes 360x100.
    const double ratio = 360.0 / image.cols;
    const cv::Mat scaled = resize_lanczos(image, 360, static_cast<int>(image.rows * ratio));
    _logo_photo = tk::Photo::create(_interp, scaled.cols, scaled.rows,
                                    {scaled.data, scaled.total() * scaled.elemSize()});
}

void SplashScreen::_later(std::chrono::milliseconds delay, std::function<void()> step) {
    _pending = _interp.after(delay, [this, step = std::move(step)] {
        // Cleared before the step runs, since the step usually arms the next timer and stores its
        // id here; clearing afterwards would lose that id and leave the destructor nothing to
        // cancel.
        _pending.reset();
        step();
    });
}

// Call it once per object: a second chain would overwrite the first one's id in _pending.
void SplashScreen::show(std::function<void()> on_done) {
    _on_done = std::move(on_done);
    _interp.call({"update", "idletasks"});
    _fade_in(0);
}

void SplashScreen::_fade_in(int step) {
    if (step > _FADE_STEPS) {
        _animate_bar(0);
        return;
    }
    // Recorded even when Tk refuses the attribute, so alpha() tells the step reached, not what the
    // screen shows.
    _alpha = splash_alpha(step);
    try {
        _interp.call({"wm", "attributes", _win, "-alpha", _alpha});
    } catch (const tk::Error&) {
        // Without transparency only the timing of the fade remains.
    }
    _later(_options.delays.fade, [this, step] { _fade_in(step + 1); });
}

void SplashScreen::_animate_bar(int elapsed) {
    _interp.call({"place", "configure", _bar, "-width", splash_bar_width(elapsed)});
    // At 2000 the bar is already full, yet one more tick follows; 2016 then ends the chain with
    // the pause.
    if (elapsed <= _PROGRESS_DURATION) {
        _later(_options.delays.tick, [this, elapsed] { _animate_bar(elapsed + _TICK); });
    } else {
        _later(_options.delays.pause, [this] { _close(); });
    }
}

void SplashScreen::_close() {
    // The window goes first, so the callback, which builds the main window in run_program, never
    // runs with the splash on screen.
    _interp.call({"destroy", _win});
    if (_on_done) {
        _on_done();
    }
}

}  // namespace tarvelo::gui
