#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gui/frame/job_reporter.h"
#include "gui/frame/screen_host.h"
#include "gui/recorder/screen_pictures.h"
#include "platform/x11_windows.h"

namespace tarvelo::gui {

// The smallest width and height of a picked region, in pixels.
inline constexpr int MIN_REGION_SIDE = 10;

// Lets the user drag a rectangle over the screen. Without a compositor a translucent
// window shows black, so the overlay is a full-screen window, above every other and
// outside the window manager's hands, that shows a darkened picture of the desktop with
// the rubber band drawn on it. The pick runs on the event loop (no nested wait): pick()
// returns at once and `done` runs when it ends. Tk thread only.
class RegionPicker {
  public:
    using Done = std::function<void(std::optional<platform::WindowRect> region)>;

    RegionPicker(ScreenHost& host, std::shared_ptr<ScreenPictures> pictures);
    // Takes an open overlay away without calling its `done`.
    ~RegionPicker();
    RegionPicker(const RegionPicker&) = delete;
    RegionPicker& operator=(const RegionPicker&) = delete;

    // Grabs the desktop on a worker, then shows the overlay. `done` runs once: with the
    // dragged rectangle (screen pixels, both sides at least MIN_REGION_SIDE) when the
    // button is released, else with none (a smaller drag, a release without a press,
    // Escape, the overlay closed another way). False, and nothing happens, while a pick
    // is under way.
    bool pick(Done done);

    // The overlay's canvas once it shows, else empty.
    const std::string& canvas() const noexcept { return _canvas; }

    // The canvas's handlers; positions in screen pixels (root) and canvas pixels.
    void on_press(int x_root, int y_root, int x, int y);
    void on_drag(int x, int y);
    void on_release(int x_root, int y_root);

  private:
    void show_overlay(const cv::Mat& desktop_rgba);
    void finish(std::optional<platform::WindowRect> region);

    ScreenHost& _host;
    std::shared_ptr<ScreenPictures> _pictures;
    Done _done;
    std::string _overlay;
    std::string _canvas;
    PhotoPtr _desktop;
    std::optional<std::pair<int, int>> _press;  // root position of the press
    std::string _band;                          // the rubber band's canvas item
    LifetimeToken _alive;
};

// The rectangle between two screen points; none when either side is below the minimum.
std::optional<platform::WindowRect> dragged_region(std::pair<int, int> from,
                                                   std::pair<int, int> to);

}  // namespace tarvelo::gui
