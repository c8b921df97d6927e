#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/folders.h"
#include "gui/kit/fonts.h"
#include "tk/interp.h"
#include "tk/photo.h"

namespace tarvelo::gui {

// The splash's own look and pace, which SplashScreen carries as its constants.
struct SplashLook {
    static constexpr int _WIDTH = 480;
    static constexpr int _HEIGHT = 320;
    static constexpr std::string_view _BG = "#ffffff";
    static constexpr std::string_view _TEXT = "#1a1a2e";
    static constexpr std::string_view _TEXT_SEC = "#5a6070";
    static constexpr std::string_view _TEXT_MUTED = "#8a8fa0";
    static constexpr std::string_view _ACCENT = "#e94560";
    static constexpr int _FADE_STEPS = 20;
    static constexpr int _FADE_INTERVAL = 25;
    static constexpr int _PROGRESS_DURATION = 2000;
    static constexpr int _TICK = 16;
    static constexpr int _BAR_HEIGHT = 4;
};

// How long the splash's steps wait; tests shorten them. The steps themselves (21
// opacities, bar ticks counting 16 ms up to 2000) stay the same.
struct SplashDelays {
    std::chrono::milliseconds fade{SplashLook::_FADE_INTERVAL};
    std::chrono::milliseconds tick{SplashLook::_TICK};
    std::chrono::milliseconds pause{200};
};

struct SplashOptions {
    // The folder holding `assets`, where the logo is looked for.
    std::filesystem::path base_dir = core::get_base_dir();
    SplashDelays delays{};
};

// The start-up window: logo, version, a loading text and a bar that fills in about two
// seconds, fading in first. It has its own colours. Tk thread only.
class SplashScreen : public SplashLook {
  public:
    // Builds the window, transparent where the display allows it; starts nothing.
    explicit SplashScreen(tk::Interp& interp, SplashOptions options = {});
    // Cancels the step still pending and removes the window if it is still there.
    ~SplashScreen();
    SplashScreen(const SplashScreen&) = delete;
    SplashScreen& operator=(const SplashScreen&) = delete;

    // Returns after the first fade step; the rest runs on Tk timers. `on_done` runs once,
    // after the window is destroyed.
    void show(std::function<void()> on_done = {});

    const std::string& window() const noexcept { return _win; }
    const std::string& bar() const noexcept { return _bar; }
    double alpha() const noexcept { return _alpha; }

  private:
    void _fade_in(int step);
    void _animate_bar(int elapsed);
    void _close();
    void _load_logo(const std::filesystem::path& file);
    void _later(std::chrono::milliseconds delay, std::function<void()> step);

    tk::Interp& _interp;
    SplashOptions _options;
    Fonts _fonts;
    std::string _win;
    std::shared_ptr<tk::Photo> _logo_photo;
    std::string _bar;
    std::function<void()> _on_done;
    double _alpha = 0.0;
    std::optional<tk::TimerId> _pending;
};

// The opacity at fade step `step`, 0 to _FADE_STEPS.
double splash_alpha(int step);

// The bar's width after `elapsed` ms of ticks: an ease-out filling the window's width.
int splash_bar_width(int elapsed);

}  // namespace tarvelo::gui
