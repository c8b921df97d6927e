/*
 * Lets the user mark a rectangle on a darkened picture of the desktop and hands it to a callback.
 * pick() stores the callback and grabs on a worker thread, whose post leads to show_overlay; the
 * bindings made there feed on_press, on_drag and on_release. Release, Escape and the overlay's
 * destruction all end in finish(), which clears the state of the pick before it runs the callback.
 * A set _done means that a pick is under way, from the grab until finish().
 */
#include "gui/recorder/region_picker.h"

#include <cstdlib>
#include <thread>

#include "gui/kit/colors.h"

namespace tarvelo::gui {

namespace {

// How much of the desktop's brightness the overlay keeps.
constexpr double DARKEN = 0.65;

}  // namespace

std::optional<platform::WindowRect> dragged_region(std::pair<int, int> from,
                                                   std::pair<int, int> to) {
    // The drag may go in any direction: from (300, 200) to (100, 260) gives w 200, h 60 and the
    // corner (100, 200). A side of exactly MIN_REGION_SIDE is accepted.
    const int w = std::abs(to.first - from.first);
    const int h = std::abs(to.second - from.second);
    if (w < MIN_REGION_SIDE || h < MIN_REGION_SIDE) {
        return std::nullopt;
    }
    return platform::WindowRect{std::min(from.first, to.first), std::min(from.second, to.second), w,
                                h};
}

RegionPicker::RegionPicker(ScreenHost& host, std::shared_ptr<ScreenPictures> pictures)
    : _host(host), _pictures(std::move(pictures)) {}

RegionPicker::~RegionPicker() {
    _alive.end();
    // Cleared before the overlay goes, because destroying it fires the Destroy binding, whose
    // finish() would otherwise call the callback.
    _done = nullptr;
    if (!_overlay.empty()) {
        tk::destroy_if_exists(_host.interp, _overlay);
    }
}

bool RegionPicker::pick(Done done) {
    if (_done) {
        return false;
    }
    // `done` must hold a function, since an empty one would not mark the pick as under way.
    _done = std::move(done);
    const JobReporter reporter(_host.interp, _alive.watch(), {});
    // The picture is taken before the overlay covers the screen, away from the Tk thread.
    std::thread([this, pictures = _pictures, reporter] {
        // The worker has its own share of the pictures, so the source outlives a picker destroyed
        // during the grab. It uses members of `this` only inside the posted function.
        cv::Mat desktop = pictures->grab(std::nullopt);
        cv::Mat rgba;
        if (!desktop.empty()) {
            // The type -1 keeps the pixel format, and each channel is scaled: 200 becomes 130.
            desktop.convertTo(desktop, -1, DARKEN);
            rgba = to_rgba(desktop);
        }
        reporter.post([this, rgba] { show_overlay(rgba); });
    }).detach();
    return true;
}

void RegionPicker::show_overlay(const cv::Mat& desktop_rgba) {
    tk::Interp& interp = _host.interp;
    _overlay = interp.unique_name(".regionpick");
    interp.call({"toplevel", _overlay, "-bg", "black", "-bd", 0, "-highlightthickness", 0,
                 "-cursor", "crosshair"});
    // Outside the window manager: no frame, no placement, above the other windows.
    interp.call({"wm", "overrideredirect", _overlay, 1});
    const long long width = interp.call_int({"winfo", "screenwidth", _overlay});
    const long long height = interp.call_int({"winfo", "screenheight", _overlay});
    interp.call({"wm", "geometry", _overlay,
                 std::to_string(width) + "x" + std::to_string(height) + "+0+0"});
    _canvas = _overlay + ".canvas";
    interp.call(
        {"canvas", _canvas, "-bg", "black", "-highlightthickness", 0, "-cursor", "crosshair"});
    interp.call({"pack", _canvas, "-fill", "both", "-expand", 1});
    // Without a picture the canvas stays black, and the drag works the same.
    if (!desktop_rgba.empty()) {
        _desktop = _host.kit.make_photo(desktop_rgba);
        interp.call(
            {_canvas, "create", "image", 0, 0, "-anchor", "nw", "-image", _desktop->name()});
    }
    interp.call({_canvas, "create", "text", width / 2, 40, "-text", _host.t("rec_region_hint"),
                 "-fill", "white", "-font", _host.font(12, {"bold"})});

    interp.bind(_canvas, "<ButtonPress-1>", [this](const tk::Event& event) {
        on_press(event.x_root, event.y_root, event.x, event.y);
    });
    interp.bind(_canvas, "<B1-Motion>",
                [this](const tk::Event& event) { on_drag(event.x, event.y); });
    interp.bind(_canvas, "<ButtonRelease-1>",
                [this](const tk::Event& event) { on_release(event.x_root, event.y_root); });
    interp.bind(_overlay, "<KeyPress-Escape>", [this](const tk::Event&) { finish(std::nullopt); });
    interp.bind(_overlay, "<Destroy>", [this](const tk::Event& event) {
        // A toplevel's bindings also receive the events of its children, so the canvas's own
        // destruction must be told apart. Clearing _overlay before finish() keeps it from
        // destroying the window a second time.
        if (event.widget == _overlay) {
            // Closed another way: the pick ends without a region.
            _overlay.clear();
            _canvas.clear();
            finish(std::nullopt);
        }
    });
    // The pointer and keys are taken only once the window can take them.
    interp.bind(_overlay, "<Map>", [this](const tk::Event& event) {
        if (event.widget != _overlay) {
            return;
        }
        // Tk refuses a grab on a window that is not viewable, which is why this waits for the Map
        // event.
        try {
            _host.interp.call({"grab", "set", _overlay});
            _host.interp.call({"focus", "-force", _overlay});
        } catch (const tk::Error&) {
            // Another program holds the pointer: the overlay still covers the screen.
        }
    });
}

void RegionPicker::on_press(int x_root, int y_root, int x, int y) {
    if (_canvas.empty()) {
        return;
    }
    // The root position is kept because the result is in screen pixels; the band is drawn in
    // canvas pixels.
    _press = {x_root, y_root};
    _band = _host.interp.call(
        {_canvas, "create", "rectangle", x, y, x, y, "-outline", COLORS.accent, "-width", 2});
}

void RegionPicker::on_drag(int x, int y) {
    if (!_press || _band.empty()) {
        return;
    }
    tk::Interp& interp = _host.interp;
    // Turns the press back into canvas pixels: a press at root x 500 with the overlay at 20 gives
    // 480.
    const long long left = _press->first - interp.call_int({"winfo", "rootx", _overlay});
    const long long top = _press->second - interp.call_int({"winfo", "rooty", _overlay});
    interp.call({_canvas, "coords", _band, left, top, x, y});
}

void RegionPicker::on_release(int x_root, int y_root) {
    if (!_press) {
        finish(std::nullopt);
        return;
    }
    finish(dragged_region(*_press, {x_root, y_root}));
}

void RegionPicker::finish(std::optional<platform::WindowRect> region) {
    // The callback is taken out first and called last, when all state is reset, so it may start a
    // new pick itself.
    Done done = std::exchange(_done, nullptr);
    _press.reset();
    _band.clear();
    if (!_overlay.empty()) {
        // _overlay is emptied before the window is destroyed, so the Destroy binding no longer
        // matches and finish() is not entered again.
        const std::string overlay = std::exchange(_overlay, {});
        _canvas.clear();
        tk::destroy_if_exists(_host.interp, overlay);
    }
    // The photo is let go only after the canvas that showed it is gone.
    _desktop.reset();
    if (done) {
        done(region);
    }
}

}  // namespace tarvelo::gui
