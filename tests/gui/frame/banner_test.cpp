// The promotional slider: its tables, and the slider itself with the switch turned on.
#include "gui/frame/banner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <set>

#include "gui/frame/app_fixture.h"

namespace tarvelo::gui::testing {
namespace {

using namespace std::chrono_literals;

// OpenCV takes rows before columns, hence height first, and picks the format by the file's
// extension. A failed ASSERT here leaves only this helper; the calling test runs on.
void write_picture(const std::filesystem::path& file, int width, int height) {
    ASSERT_TRUE(
        cv::imwrite(file.string(), cv::Mat(height, width, CV_8UC3, cv::Scalar(220, 120, 40))));
}

// Capitals sort before small letters, so Z.png precedes a.jpeg. Only the extension counts: files
// holding just "x" are listed, and so is a folder named like a picture. A missing folder gives an
// empty list.
TEST(BannerTables, PicturesAreListedByCharacterCodeWhateverTheirCase) {
    testkit::TempDir dir{"tarvelo-banners"};
    for (const char* name : {"b.PNG", "A.jpg", "c.webp", "notes.txt", "Z.png", "a.jpeg"}) {
        testkit::write_file(dir / name, "x");
    }
    std::filesystem::create_directory(dir / "folder.webp");
    EXPECT_EQ(
        list_banner_files(dir.path()),
        (std::vector<std::string>{"A.jpg", "Z.png", "a.jpeg", "b.PNG", "c.webp", "folder.webp"}));
    EXPECT_TRUE(list_banner_files(dir / "missing").empty());
}

TEST(BannerTables, StripHeightFollowsItsWidthWithinBounds) {
    const std::vector<std::pair<int, int>> rows = {
        {100, 110}, {600, 110}, {700, 119}, {980, 166}, {1300, 210}};
    for (const auto& [width, height] : rows) {
        EXPECT_EQ(banner_height(width), height) << width;
    }
}

// The larger of the two scale factors wins, so the strip is filled and the surplus is split
// evenly. For 900 x 300 the width decides: 700 x 233, with (233 - 119) / 2 = 57 rows cut above.
// For 800 x 100 the height decides: 952 x 119, with (952 - 700) / 2 = 126 columns cut at the left.
TEST(BannerTables, PicturesCoverTheStripAndAreCutFromTheCentre) {
    EXPECT_EQ(cover_cut(900, 300, 700, 119), (CoverCut{700, 233, 0, 57}));
    EXPECT_EQ(cover_cut(800, 100, 700, 119), (CoverCut{952, 119, 126, 0}));
    // Equal ratios lose a pixel to rounding: the cut starts one row above the picture.
    EXPECT_EQ(cover_cut(700, 119, 700, 119), (CoverCut{700, 118, 0, -1}));
}

TEST(BannerTables, RenderIsExactlyTheStripOpaqueAndCentred) {
    testkit::TempDir dir{"tarvelo-banners"};
    // Left quarter red, the rest blue, the red half transparent: after the cut from x 126
    // of 952 the strip starts in red and ends in blue.
    cv::Mat picture(100, 800, CV_8UC4, cv::Scalar(255, 0, 0, 255));
    // OpenCV keeps blue first, so this is red with alpha 0. Scaled by 1.19 the red part ends at
    // 238, which is about 112 in the strip once 126 columns are cut away.
    picture(cv::Rect(0, 0, 200, 100)).setTo(cv::Scalar(0, 0, 255, 0));
    cv::imwrite((dir / "p.png").string(), picture);
    const auto strip = render_banner(dir / "p.png", 700, 119);
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->cols, 700);
    EXPECT_EQ(strip->rows, 119);
    // The result is read as red, green, blue, alpha, unlike the source picture; at() takes the row
    // first. Alpha must come out as 255 even over the transparent part.
    const auto rgba = [&](int x, int y) { return strip->at<cv::Vec4b>(y, x); };
    EXPECT_EQ(rgba(0, 60), (cv::Vec4b{255, 0, 0, 255}));
    EXPECT_EQ(rgba(699, 60), (cv::Vec4b{0, 0, 255, 255}));
    testkit::write_file(dir / "broken.png", "\x89PNG\r\n\x1a\n");
    EXPECT_FALSE(render_banner(dir / "broken.png", 700, 119));
    EXPECT_FALSE(render_banner(dir / "missing.png", 700, 119));
}

// A <Configure> of `widget` at `width`.
tk::Event resized(const std::string& widget, int width) {
    // Only the two fields set here are filled in. The event is passed straight to the resize
    // handler, so the real widget keeps its size.
    tk::Event event;
    event.widget = widget;
    event.width = width;
    return event;
}

class BannerSliderTest : public AppTest {
  protected:
    // Pictures have to lie in the folder before make_app, because the slider lists them when it is
    // built.
    BannerSliderTest() { std::filesystem::create_directories(banners()); }

    std::filesystem::path banners() const { return base / "assets" / "banners"; }
    // Tests that step through the slides by hand pass 10 s, so the timer is armed but does not
    // fire in the middle of their checks.
    AppOptions slider_on(std::chrono::milliseconds interval = 30ms) {
        return {.base_dir = base.path(), .show_promo_banner = true, .banner_interval = interval};
    }
    // Usable only after make_app with the slider switched on and a picture present; otherwise
    // there is no object to refer to.
    BannerSlider& slider() { return *app->banner_slider; }
    // The scrolled frame of the download section, which the slider is built into.
    std::string download_column() { return app->downloader->_dl_section_canvas() + ".main"; }
    std::vector<std::string> dot_colours() {
        std::vector<std::string> colours;
        for (const std::string& dot : slider().dots) {
            colours.push_back(cget(dot, "-fg"));
        }
        return colours;
    }
    void wait_for_index(int index) {
        EXPECT_TRUE(tk::pump_until(
            interp, [&] { return slider().index == index; }, DEADLINE))
            << "waiting for slide " << index;
    }

    testkit::TempDir base{"tarvelo-base"};
};

// A picture is present, so the switch alone keeps the slider from being built. The calls must then
// be harmless without it, since the frame makes them whether or not it exists.
TEST_F(BannerSliderTest, SwitchedOffNothingIsBuiltAndEveryCallReturns) {
    write_picture(banners() / "a.png", 300, 100);
    make_app({.base_dir = base.path()});
    EXPECT_FALSE(app->banner_slider);
    EXPECT_FALSE(app->_show_banner_slide(0));
    app->_start_banner_timer();
    app->_advance_banner_slide();
    app->_stop_banner_timer();
    app->_on_banner_resize(resized(".", 700));
    EXPECT_FALSE(exists(download_column() + ".banner"));
}

TEST_F(BannerSliderTest, SitsInTheDownloadColumnBetweenTheModuleAndTheQueue) {
    write_picture(banners() / "1.png", 900, 300);
    make_app(slider_on(10s));
    const std::vector<std::string> column = interp.call_list({"pack", "slaves", download_column()});
    const auto banner = std::find(column.begin(), column.end(), download_column() + ".banner");
    ASSERT_NE(banner, column.end());
    // Both neighbours must exist before the iterator is moved one step either way.
    ASSERT_TRUE(banner != column.begin() && banner + 1 != column.end());
    EXPECT_THAT(*(banner - 1), ::testing::HasSubstr(".module"));
    EXPECT_THAT(*(banner + 1), ::testing::HasSubstr(".qhead"));
}

TEST_F(BannerSliderTest, FitsTheStripToItsWidthAndMarksTheSlideByItsDot) {
    for (const char* name : {"1.png", "2.jpg", "3.png"}) {
        write_picture(banners() / name, 900, 300);
    }
    make_app(slider_on(10s));
    ASSERT_TRUE(app->banner_slider);
    EXPECT_EQ(slider().files, (std::vector<std::string>{"1.png", "2.jpg", "3.png"}));
    // The layout decides the width, so it is read back and the expected height is derived from it.
    const int width = static_cast<int>(interp.call_int({"winfo", "width", slider().box}));
    EXPECT_EQ(slider().last_size, std::pair(width, banner_height(width)));
    EXPECT_EQ(interp.call_int({"winfo", "height", slider().box}), banner_height(width));
    ASSERT_NE(slider().photo, nullptr);
    EXPECT_EQ(slider().photo->width(), width);
    EXPECT_EQ(slider().photo->height(), banner_height(width));
    EXPECT_EQ(cget(slider().label, "-image"), slider().photo->name());
    EXPECT_EQ(dot_colours(),
              (std::vector<std::string>{std::string(COLORS.accent), std::string(COLORS.border),
                                        std::string(COLORS.border)}));
    // A click on the picture moves on by one slide, and the lit dot moves with it.
    click(slider().label);
    EXPECT_EQ(slider().index, 1);
    EXPECT_EQ(dot_colours(),
              (std::vector<std::string>{std::string(COLORS.border), std::string(COLORS.accent),
                                        std::string(COLORS.border)}));
}

TEST_F(BannerSliderTest, RotatesOnItsOwnAndWrapsToTheFirstSlide) {
    for (const char* name : {"1.png", "2.jpg", "3.png"}) {
        write_picture(banners() / name, 900, 300);
    }
    make_app(slider_on(30ms));
    // Waiting for 1, 2 and then 0 can only succeed if the rotation wraps after the third slide.
    wait_for_index(1);
    wait_for_index(2);
    wait_for_index(0);
    EXPECT_EQ(dot_colours()[0], COLORS.accent);
    EXPECT_TRUE(slider().job);
}

TEST_F(BannerSliderTest, RotationPausesAwayFromTheDownloadSectionAndWhileClosing) {
    for (const char* name : {"1.png", "2.png"}) {
        write_picture(banners() / name, 900, 300);
    }
    make_app(slider_on(40ms));
    EXPECT_TRUE(slider().job);
    app->_show_section("library");
    EXPECT_FALSE(slider().job);
    // The timer may have advanced before the section was left, so the index is read and not
    // assumed. With two slides the next one is 1 - index.
    const int index = slider().index;
    // More than three intervals of 40 ms, so a timer left running would have changed the slide.
    tk::pump_until(
        interp, [] { return false; }, 150ms);
    EXPECT_EQ(slider().index, index);

    app->_show_section("downloader");
    EXPECT_TRUE(slider().job);
    wait_for_index(1 - index);

    // The close routine stops it before asking; after a no it stays stopped.
    struct Unstoppable : Recording {
        void start() override {}
        bool pause() override { return false; }
        bool resume() override { return false; }
        bool paused() const override { return false; }
        void stop() override {}
        void stop_and_wait(std::chrono::milliseconds) override {}
    };
    audio_capture().audio_cap.task = std::make_shared<Unstoppable>();
    // Queued beforehand, because _on_close asks its question before it returns.
    dialogs.answer_yes_no(false);
    app->_on_close();
    EXPECT_FALSE(slider().job);
}

TEST_F(BannerSliderTest, UnreadablePictureIsSkippedAndTheRotationGoesOn) {
    write_picture(banners() / "1.png", 900, 300);
    testkit::write_file(banners() / "2.png", "not a picture");
    write_picture(banners() / "3.png", 900, 300);
    make_app(slider_on(10s));
    ASSERT_EQ(slider().index, 0);

    // Holding the pointer keeps the first photo alive, so a new photo cannot turn up at the same
    // address and pass for it.
    const PhotoPtr first = slider().photo;
    EXPECT_FALSE(app->_show_banner_slide(1));  // the dot of the broken one: nothing changes
    EXPECT_EQ(slider().index, 0);
    EXPECT_EQ(slider().photo, first);
    EXPECT_EQ(dot_colours()[0], COLORS.accent);

    // From slide 0 the advance tries the broken slide 1 and goes on to 2; the next one wraps to 0.
    // Both leave the timer armed.
    app->_advance_banner_slide();  // what the timer runs
    EXPECT_EQ(slider().index, 2);
    EXPECT_EQ(dot_colours()[2], COLORS.accent);
    EXPECT_TRUE(slider().job);
    app->_advance_banner_slide();
    EXPECT_EQ(slider().index, 0);
    EXPECT_TRUE(slider().job);
}

TEST_F(BannerSliderTest, RotationGoesOnPastAnUnreadablePictureByItself) {
    write_picture(banners() / "1.png", 900, 300);
    testkit::write_file(banners() / "2.png", "not a picture");
    make_app(slider_on(20ms));
    // Each advance finds only the broken slide beside the shown one and arms the next
    // advance all the same: the pending timer keeps changing.
    std::set<tk::TimerId> jobs;
    // The same id is seen on many polls, so a set counts the distinct ones. Three ids mean that
    // the timer was armed again at least twice after the first.
    EXPECT_TRUE(tk::pump_until(
        interp,
        [&] {
            if (slider().job) {
                jobs.insert(*slider().job);
            }
            return jobs.size() >= 3;
        },
        DEADLINE));
    EXPECT_EQ(slider().index, 0);
}

// The handler is called directly with made-up widths. With a single picture no rotation can
// replace the photo between the checks.
TEST_F(BannerSliderTest, ResizesRenderOnlyWhenTheStripChangesByFourPixels) {
    write_picture(banners() / "1.png", 900, 300);
    make_app(slider_on());
    app->_on_banner_resize(resized(slider().box, 700));
    ASSERT_EQ(slider().last_size, std::pair(700, 119));
    PhotoPtr shown = slider().photo;
    EXPECT_EQ(shown->width(), 700);

    app->_on_banner_resize(resized(slider().box, 702));
    EXPECT_EQ(slider().photo, shown);
    // Far more than four pixels off, but too narrow to draw a strip, so the photo stays.
    app->_on_banner_resize(resized(slider().box, 9));
    EXPECT_EQ(slider().photo, shown);
    // The distance is measured from the last rendered width, 700, not from the ignored 702. The
    // height stays at 119, because 17 percent of 704 is 119.68, rounded down.
    app->_on_banner_resize(resized(slider().box, 704));
    EXPECT_NE(slider().photo, shown);
    EXPECT_EQ(slider().photo->width(), 704);
    EXPECT_EQ(slider().photo->height(), 119);
    EXPECT_EQ(interp.call_int({"winfo", "reqheight", slider().box}), 119);
}

// Advancing from the only slide leads back to it, so a click changes nothing and must not arm a
// timer either.
TEST_F(BannerSliderTest, OnePictureMeansOneLitDotAndNoTimer) {
    write_picture(banners() / "only.webp", 900, 300);
    make_app(slider_on());
    ASSERT_EQ(slider().dots.size(), 1u);
    EXPECT_EQ(dot_colours()[0], COLORS.accent);
    EXPECT_FALSE(slider().job);
    click(slider().label);
    EXPECT_EQ(slider().index, 0);
    EXPECT_FALSE(slider().job);
}

// A dot jumps straight to its slide, while the picture goes to the next one, here from the last
// back to the first. The rotation stays armed after both.
TEST_F(BannerSliderTest, ClicksOnADotOrThePictureChooseTheSlide) {
    for (const char* name : {"1.png", "2.png", "3.png"}) {
        write_picture(banners() / name, 900, 300);
    }
    make_app(slider_on(10s));
    click(slider().dots[2]);
    EXPECT_EQ(slider().index, 2);
    click(slider().label);
    EXPECT_EQ(slider().index, 0);
    EXPECT_TRUE(slider().job);
}

}  // namespace
}  // namespace tarvelo::gui::testing
