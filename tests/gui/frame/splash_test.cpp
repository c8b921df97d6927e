// The start-up splash: its window, its fade and bar tables, and the hand-over to on_done.
#include "gui/frame/splash.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>

#include "testkit/files.h"
#include "testkit/temp_dir.h"
#include "testkit/wait.h"
#include "tk/pump.h"

namespace tarvelo::gui {
namespace {

using namespace std::chrono_literals;

using testkit::DEADLINE;
// One millisecond for each delay. The number of steps and their values stay as in a real start,
// just faster.
constexpr SplashDelays FAST{1ms, 1ms, 1ms};

TEST(SplashTables, BarEasesOutToTheFullWidth) {
    // The rows fit 480 * (1 - (1 - t)^2), cut to whole pixels, with t the share of 2000 ms. At
    // 1000 ms that is 480 * 0.75 = 360, and at 1984 ms it is 479.97, cut to 479. Past the end the
    // width stays at 480.
    const std::vector<std::pair<int, int>> rows = {
        {0, 0}, {16, 7}, {32, 15}, {1000, 360}, {1984, 479}, {2000, 480}, {2016, 480}};
    for (const auto& [elapsed, width] : rows) {
        EXPECT_EQ(splash_bar_width(elapsed), width) << elapsed;
    }
}

TEST(SplashTables, OpacityRisesInTwentySteps) {
    // Twenty steps of 0.05 each, so step 10 is half opaque and step 20 fully.
    const std::vector<std::pair<int, double>> rows = {{0, 0.0}, {1, 0.05}, {10, 0.5}, {20, 1.0}};
    for (const auto& [step, alpha] : rows) {
        EXPECT_DOUBLE_EQ(splash_alpha(step), alpha) << step;
    }
}

class SplashTest : public ::testing::Test {
  protected:
    // Keeps the empty root window off the screen, leaving the splash alone on it.
    SplashTest() { interp.call({"wm", "withdraw", "."}); }

    // The base directory is a temporary one, so there is a logo only if the test writes it.
    SplashOptions options() { return {.base_dir = base.path(), .delays = FAST}; }
    void write_logo(int width, int height) {
        std::filesystem::create_directories(base / "assets");
        std::vector<std::uint8_t> bytes;
        // OpenCV takes the height first, and the colour as blue, green, red, alpha.
        cv::imencode(".png", cv::Mat(height, width, CV_8UC4, cv::Scalar(200, 30, 60, 255)), bytes);
        testkit::write_file(base / "assets" / "logo.png", std::string(bytes.begin(), bytes.end()));
    }
    std::string logo_label(const SplashScreen& splash) {
        return splash.window() + ".container.logo";
    }
    bool exists(const std::string& path) { return interp.call_bool({"winfo", "exists", path}); }

    tk::Interp interp;
    testkit::TempDir base{"tarvelo-splash"};
};

TEST_F(SplashTest, WindowIsCentredBorderlessAndOnTop) {
    SplashScreen splash(interp, options());
    tk::pump_idle(interp);
    const long long sw = interp.call_int({"winfo", "screenwidth", "."});
    const long long sh = interp.call_int({"winfo", "screenheight", "."});
    // Centred with whole-number halves, so an odd remainder puts the window half a pixel to the
    // left or top.
    EXPECT_EQ(interp.call({"wm", "geometry", splash.window()}),
              "480x320+" + std::to_string((sw - 480) / 2) + "+" + std::to_string((sh - 320) / 2));
    // On this screen size the numbers are known beforehand: (1920 - 480) / 2 = 720 and (1080 -
    // 320) / 2 = 380. They check the formula itself and not just its repetition.
    if (sw == 1920 && sh == 1080) {
        EXPECT_EQ(interp.call({"wm", "geometry", splash.window()}), "480x320+720+380");
    }
    EXPECT_TRUE(interp.call_bool({"wm", "overrideredirect", splash.window()}));
    EXPECT_TRUE(interp.call_bool({"wm", "attributes", splash.window(), "-topmost"}));
    // Without a logo file: the name, the version and the loading text.
    EXPECT_EQ(interp.call({logo_label(splash), "cget", "-text"}), "Tarvelo Pro");
    EXPECT_EQ(interp.call({splash.window() + ".container.version", "cget", "-text"}), "v1.1.12");
    EXPECT_EQ(interp.call({splash.window() + ".container.loading", "cget", "-text"}),
              "Cargando...");
}

TEST_F(SplashTest, LogoIsScaledToTheWidthOfThreeHundredSixty) {
    // 720 x 240 is halved to 360 x 120, and 100 x 100 is enlarged to 360 x 360. The width is fixed
    // and the height follows the proportions.
    const std::vector<std::tuple<int, int, int>> rows = {{720, 240, 120}, {100, 100, 360}};
    for (const auto& [width, height, shown_height] : rows) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        write_logo(width, height);
        SplashScreen splash(interp, options());
        const std::string image = interp.call({logo_label(splash), "cget", "-image"});
        EXPECT_EQ(interp.call_int({"image", "width", image}), 360);
        EXPECT_EQ(interp.call_int({"image", "height", image}), shown_height);
        // Takes the window away before the splash object ends, which has to cope with finding it
        // gone.
        interp.call({"destroy", splash.window()});
    }
}

// `values` without its runs of equal neighbours.
template <typename T>
std::vector<T> distinct_steps(std::vector<T> values) {
    // Only neighbours are merged: 1, 1, 2, 1 becomes 1, 2, 1, so a value that comes back later
    // still shows.
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

TEST_F(SplashTest, FadesFillsTheBarThenCallsOnDoneOnceAfterTheWindowIsGone) {
    SplashScreen splash(interp, options());
    // A list rather than a flag: its length counts the calls, and its entry tells whether the
    // window still existed.
    std::vector<bool> window_alive_at_done;
    std::vector<double> alphas;
    std::vector<long long> widths;
    splash.show([&] { window_alive_at_done.push_back(exists(splash.window())); });
    // show returns after the first step, with the window mapped and transparent.
    EXPECT_DOUBLE_EQ(splash.alpha(), 0.0);
    EXPECT_DOUBLE_EQ(interp.call_double({"wm", "attributes", splash.window(), "-alpha"}), 0.0);
    // Each step is a timer of its own, so every step is seen between two events.
    EXPECT_TRUE(tk::pump_until(
        interp,
        [&] {
            // The window goes before the callback, so the last looks may find nothing to ask.
            if (exists(splash.window())) {
                alphas.push_back(
                    interp.call_double({"wm", "attributes", splash.window(), "-alpha"}));
                // As placed, since the layout may lag behind under load; empty until the
                // bar's first tick.
                const std::string placed =
                    interp.call_list({"place", "configure", splash.bar(), "-width"}).back();
                // place configure returns the option's description with the current value last.
                if (!placed.empty()) {
                    widths.push_back(std::stoll(placed));
                }
            }
            return !window_alive_at_done.empty();
        },
        DEADLINE));
    // Pumps on for a while after the hand-over, to catch a second call.
    tk::pump_until(
        interp, [] { return false; }, 50ms);
    EXPECT_EQ(window_alive_at_done, std::vector<bool>{false});
    EXPECT_DOUBLE_EQ(splash.alpha(), 1.0);

    std::vector<double> fade;
    for (int step = 0; step <= SplashScreen::_FADE_STEPS; ++step) {
        fade.push_back(splash_alpha(step));
    }
    // Several looks can fall on one step, so repeats are merged. A skipped or reversed step would
    // still make the lists differ.
    EXPECT_EQ(distinct_steps(alphas), fade);
    std::vector<long long> bar;
    // Goes one tick past the duration, as the last tick may land beyond it. Towards the end
    // several ticks give the same width, so this list needs merging too.
    for (int elapsed = 0; elapsed <= SplashScreen::_PROGRESS_DURATION + SplashScreen::_TICK;
         elapsed += SplashScreen::_TICK) {
        bar.push_back(splash_bar_width(elapsed));
    }
    EXPECT_EQ(distinct_steps(widths), distinct_steps(bar));
    ASSERT_FALSE(widths.empty());
    EXPECT_EQ(widths.back(), 480);
}

TEST_F(SplashTest, WithoutOnDoneTheWindowSimplyCloses) {
    SplashScreen splash(interp, options());
    // Without a callback the last step must not call an empty function, which would throw.
    splash.show();
    EXPECT_TRUE(tk::pump_until(
        interp, [&] { return !exists(splash.window()); }, DEADLINE));
}

TEST_F(SplashTest, DroppedSplashTakesItsWindowAndRunsNoFurtherStep) {
    bool done = false;
    std::string window;
    {
        SplashScreen splash(interp, options());
        // Copied out, as the splash no longer exists when the path is checked.
        window = splash.window();
        splash.show([&] { done = true; });
    }
    EXPECT_FALSE(exists(window));
    // Much longer than a single step, so a timer that outlived the splash would fire here and
    // reach a destroyed object.
    tk::pump_until(
        interp, [] { return false; }, 100ms);
    EXPECT_FALSE(done);
}

}  // namespace
}  // namespace tarvelo::gui
