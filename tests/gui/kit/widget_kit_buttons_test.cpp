/*
 * Checks the kit's push buttons and its segment pills through the events a user would cause. Each
 * control is a Tk label that shows one of several prepared face images, and falls back to plain
 * background colours when the image code cannot read a colour. The tests compare what Tk reports
 * for the label with what the control object holds, so the two must change together. Controls have
 * to be packed and mapped before events are sent to them.
 */
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "gui/kit/kit_fixture.h"
#include "gui/kit/widget_kit_raster.h"
#include "support/child.h"
#include "testkit/wait.h"
#include "tk/pump.h"
#include "tk/var.h"

namespace tarvelo::gui::testing {
namespace {

// The font a button gets when its options name none; the width check after a restyle measures with
// it.
const FontSpec DEFAULT_BTN_FONT{"Segoe UI", 10, {}};

// One step of a scenario: an action on the control and the look it must show after it.
struct Step {
    std::string action;  // "enter", "leave", "press", "disable", "enable", "active", "inactive"
    std::string face;    // which face is on show afterwards
};

// A table row: the steps run in order on one fresh control, and presses is compared once at the
// end.
struct Scenario {
    std::string name;
    std::vector<Step> steps;
    int presses;  // commands run by the end
};

class ButtonTest : public KitTest {
  protected:
    std::shared_ptr<RoundButton> make(BtnOptions options = {}, std::string bg = "#0067C0") {
        auto button = kit._make_btn(
            ".w", "Download", [this] { ++presses; }, bg, options);
        show(button->path());
        return button;
    }

    void act(const std::string& path, const std::string& action) {
        if (action == "enter") {
            generate(path, "<Enter>");
        } else if (action == "leave") {
            generate(path, "<Leave>");
        } else if (action == "press") {
            generate(path, "<Button-1>");
        } else {
            // Sets the Tk state directly, past set_enabled, so the button has to go by the label's
            // own state when an event comes. An action not named above and not disable counts as
            // enable.
            interp.call({path, "configure", "-state", action == "disable" ? "disabled" : "normal"});
        }
    }

    int presses = 0;
};

// The window as the X server shows it, through ImageMagick's import.
cv::Mat screenshot(tk::Interp& interp, const std::string& path) {
    // Idle work first draws the widgets; update then also handles the events still waiting.
    tk::pump_idle(interp);
    interp.call({"update"});
    support::ChildOptions options;
    // winfo id gives the X window number that import takes; png:- sends the picture to standard
    // output.
    options.argv = {"import", "-window", interp.call({"winfo", "id", path}), "png:-"};
    const support::CommandResult shot = support::run(options);
    const std::vector<unsigned char> bytes(shot.out.begin(), shot.out.end());
    return cv::imdecode(bytes, cv::IMREAD_COLOR);
}

// Disabled, the face is a plain dimmed colour: Tk's X11 stipple over a disabled label's
// image would make every other pixel the surface colour.
TEST_F(ButtonTest, ADisabledButtonShowsADimmedFaceWithoutStipple) {
    const auto button = make({.padx = 30, .pady = 12});
    button->set_enabled(false);
    EXPECT_TRUE(button->disabled());
    // A row between the rounded corners and above the caption, once the X server shows
    // the face (a loaded machine may draw it late).
    const int y = 4;
    const cv::Vec3b muted(0xa0, 0x8f, 0x8a);  // the kit's muted colour, blue-green-red
    // Outside the lambda, so the last screenshot is still here for the checks after the wait, even
    // when the wait runs out.
    cv::Mat shot;
    testkit::wait_until(
        [&] {
            shot = screenshot(interp, button->path());
            // The empty check comes first, as reading a pixel of an empty picture is invalid.
            return !shot.empty() && shot.at<cv::Vec3b>(y, shot.cols / 2) == muted;
        },
        std::chrono::seconds(30));
    ASSERT_FALSE(shot.empty());
    // Twenty neighbouring pixels about the middle must be alike; a stipple would change the colour
    // from one to the next.
    const cv::Vec3b first = shot.at<cv::Vec3b>(y, shot.cols / 2 - 10);
    for (int x = shot.cols / 2 - 10; x < shot.cols / 2 + 10; ++x) {
        EXPECT_EQ(shot.at<cv::Vec3b>(y, x), first) << x;
    }
    EXPECT_EQ(first, muted);

    generate(button->path(), "<Button-1>");
    EXPECT_EQ(presses, 0);
    button->set_enabled(true);
    generate(button->path(), "<Button-1>");
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(button->image(), button->_base_img());
}

TEST_F(ButtonTest, FaceSizeComesFromTheFontMetrics) {
    struct Case {
        std::string caption;
        BtnOptions options;
    };
    // An empty caption leaves only the side padding as width, and the last font has no size, so it
    // falls back to the 10 that measure() and linespace() pass.
    const Case cases[] = {
        {"Download", {}},
        {"", {}},
        {"Transcribir", {.font = {"Segoe UI", 11, {"bold"}}, .padx = 28, .pady = 9}},
        {"Pegar", {.font = {"Segoe UI", 9, {"bold", "italic"}}, .padx = 4, .pady = 0}},
        {"x", {.font = {"Segoe UI", std::nullopt, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.caption + "\"");
        const auto button = kit._make_btn(".w", c.caption, {}, "#0067C0", c.options);
        ASSERT_TRUE(button->_round());
        // Text width plus padding on both sides: padx 28 adds 56. The height depends on the font
        // and not on the letters, so pady 9 adds 18 to the line height.
        const int w = measure(c.options.font, c.caption) + 2 * c.options.padx;
        const int h = linespace(c.options.font) + 2 * c.options.pady;
        EXPECT_EQ(button->_base_img()->width(), w);
        EXPECT_EQ(button->_base_img()->height(), h);
        EXPECT_EQ(button->_hover_img()->width(), w);
        EXPECT_EQ(shown(button->path()), button->_base_img()->name());
        // Tk draws the caption over the image, so the image itself holds no text.
        EXPECT_EQ(cget(button->path(), "-compound"), "center");
        EXPECT_EQ(cget(button->path(), "-text"), c.caption);
    }
}

TEST_F(ButtonTest, RadiusIsClampedToHalfTheHeight) {
    for (const int radius : {10, 20, 0}) {
        SCOPED_TRACE(radius);
        const auto button = make({.radius = radius});
        const PhotoPtr face = button->_base_img();
        // A radius of 20 on a face 30 high would be cut to 15; 0 gives square corners.
        const int used = std::min(radius, face->height() / 2);
        const cv::Mat want =
            rounded_rect_image(face->width(), face->height(), used, parse_color("#0067C0"));
        const auto got = face->read();
        // Compares every byte, corners included. Both buffers hold four bytes a pixel, row after
        // row.
        EXPECT_TRUE(std::equal(got.begin(), got.end(), want.data));
    }
}

TEST_F(ButtonTest, HoverFaceIsTheShadeOrTheGivenColour) {
    const auto shaded = make();
    // The default shade: 0x67 becomes 0x58, and 0xc0, or 192 * 0.86 = 165.12, becomes 0xa5. The
    // point lies clear of the corners, and the caption is not part of the image.
    EXPECT_EQ(pixel(shaded->_hover_img(), 30, 10),
              (std::array<std::uint8_t, 4>{0x00, 0x58, 0xa5, 255}));
    const auto given = make({.hover_bg = "#0054a0"});
    EXPECT_EQ(pixel(given->_hover_img(), 30, 10),
              (std::array<std::uint8_t, 4>{0x00, 0x54, 0xa0, 255}));
    // A name passes _shade unchanged: hovering shows the same face.
    const auto named = make({}, "white");
    // The same pointer: two faces alike in size, radius and colour share one cached image.
    EXPECT_EQ(named->_hover_img(), named->_base_img());
}

// Leaving works even on a disabled button, entering does not; otherwise a button disabled under
// the pointer would keep its hover face.
TEST_F(ButtonTest, StateTableDrivenByEvents) {
    const Scenario scenarios[] = {
        {"hover comes and goes", {{"enter", "hover"}, {"leave", "base"}}, 0},
        {"press runs the command", {{"enter", "hover"}, {"press", "hover"}, {"press", "hover"}}, 2},
        {"disabled ignores enter and press",
         {{"disable", "base"}, {"enter", "base"}, {"press", "base"}, {"leave", "base"}},
         0},
        {"disabling keeps the hover face until leave",
         {{"enter", "hover"}, {"disable", "hover"}, {"enter", "hover"}, {"leave", "base"}},
         0},
        {"enabled again works again",
         {{"disable", "base"}, {"press", "base"}, {"enable", "base"}, {"press", "base"}},
         1},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        presses = 0;
        const auto button = make();
        for (const Step& step : scenario.steps) {
            SCOPED_TRACE(step.action);
            act(button->path(), step.action);
            const PhotoPtr& want =
                step.face == "hover" ? button->_hover_img() : button->_base_img();
            // The label's image and the object's record are checked separately, as either could be
            // left behind.
            EXPECT_EQ(shown(button->path()), want->name());
            EXPECT_EQ(button->image(), want);
        }
        EXPECT_EQ(presses, scenario.presses);
    }
}

TEST_F(ButtonTest, DisabledCaptionColourAndNoCommand) {
    const auto button = kit._make_btn(".w", "Pegar", {}, "#eef1f6", {.fg = "#1a1a2e"});
    show(button->path());
    EXPECT_EQ(cget(button->path(), "-disabledforeground"), "#cfd3da");
    EXPECT_EQ(cget(button->path(), "-fg"), "#1a1a2e");
    EXPECT_EQ(cget(button->path(), "-bg"), COLORS.bg);  // the parent's, around the face
    // An empty std::function throws when called, so the click must look before calling.
    EXPECT_NO_THROW(generate(button->path(), "<Button-1>"));
}

TEST_F(ButtonTest, RestyleWidensForALongerCaptionAndRecolours) {
    const auto button = make();
    // Puts the hover face on show, so that the restyle has something to replace.
    generate(button->path(), "<Enter>");
    const PhotoPtr old_face = button->_base_img();
    button->_restyle("Detener grabación ahora", "#dc2626");
    EXPECT_EQ(cget(button->path(), "-text"), "Detener grabación ahora");
    EXPECT_EQ(button->_base_bg(), "#dc2626");
    // The 40 is the default side padding of 20, twice.
    EXPECT_EQ(button->_base_img()->width(),
              measure(DEFAULT_BTN_FONT, "Detener grabación ahora") + 40);
    EXPECT_GT(button->_base_img()->width(), old_face->width());
    EXPECT_EQ(pixel(button->_base_img(), 40, 10),
              (std::array<std::uint8_t, 4>{0xdc, 0x26, 0x26, 255}));
    // The hover face follows the new colour: 0xdc is 220, times 0.86 is 189.2, kept as 189 or
    // 0xbd.
    EXPECT_EQ(pixel(button->_hover_img(), 40, 10),
              (std::array<std::uint8_t, 4>{0xbd, 0x20, 0x20, 255}));
    // The normal face shows even while the pointer is over the button.
    EXPECT_EQ(shown(button->path()), button->_base_img()->name());

    // Neither argument: the same faces again, from the cache.
    const PhotoPtr face = button->_base_img();
    button->_restyle();
    EXPECT_EQ(button->_base_img(), face);
}

TEST_F(ButtonTest, RestyleKeepsTheCreationHoverColour) {
    const auto button = make({.hover_bg = "#0054a0"});
    // Nullopt leaves the caption alone. The base turns green, but the hover colour given at
    // creation is not recomputed.
    button->_restyle(std::nullopt, "#16a34a");
    EXPECT_EQ(pixel(button->_hover_img(), 30, 10),
              (std::array<std::uint8_t, 4>{0x00, 0x54, 0xa0, 255}));
}

TEST_F(ButtonTest, RestyleWithAnUnreadableColourChangesNothing) {
    const auto button = make();
    const PhotoPtr face = button->_base_img();
    // The colour must be read before anything is changed, because the new caption would otherwise
    // stay on with the old face.
    EXPECT_THROW(button->_restyle("Stop", "gray50"), ColorError);
    EXPECT_EQ(cget(button->path(), "-text"), "Download");
    EXPECT_EQ(button->_base_bg(), "#0067C0");
    EXPECT_EQ(button->_base_img(), face);
    EXPECT_EQ(shown(button->path()), face->name());
}

TEST_F(ButtonTest, PlainFallbackWhenTheImageCodeRefusesTheColour) {
    // Tk knows gray50; the image code does not.
    const auto button = make({.hover_bg = "gray40", .padx = 12, .pady = 3}, "gray50");
    EXPECT_FALSE(button->_round());
    EXPECT_EQ(button->_base_img(), nullptr);
    EXPECT_EQ(shown(button->path()), "");
    // With no image, the label carries the padding itself and hovering changes its background.
    EXPECT_EQ(cget(button->path(), "-bg"), "gray50");
    EXPECT_EQ(cget(button->path(), "-padx"), "12");
    EXPECT_EQ(cget(button->path(), "-pady"), "3");
    generate(button->path(), "<Enter>");
    EXPECT_EQ(cget(button->path(), "-bg"), "gray40");
    generate(button->path(), "<Leave>");
    EXPECT_EQ(cget(button->path(), "-bg"), "gray50");
    generate(button->path(), "<Button-1>");
    EXPECT_EQ(presses, 1);

    button->_restyle(std::nullopt, "gray30");
    EXPECT_EQ(cget(button->path(), "-bg"), "gray30");
    EXPECT_EQ(button->_base_bg(), "gray30");
    // Tk rejects this name, unlike the gray ones, and the caption must not have changed by then.
    EXPECT_THROW(button->_restyle("Other", "no such colour"), tk::Error);
    EXPECT_EQ(cget(button->path(), "-text"), "Download");
    EXPECT_EQ(button->_base_bg(), "gray30");
}

TEST_F(ButtonTest, PlainFallbackHoverFollowsTheFaceWithoutAHoverColour) {
    const auto button = make({}, "gray50");
    generate(button->path(), "<Enter>");
    EXPECT_EQ(cget(button->path(), "-bg"), "gray50");  // _shade leaves names as they are
}

TEST_F(ButtonTest, ButtonLivesAsLongAsItsLabel) {
    std::weak_ptr<RoundButton> weak;
    {
        const auto button = make();
        weak = button;
    }
    // The test's own pointer is gone, so whatever still owns the button is tied to the label.
    ASSERT_FALSE(weak.expired());
    generate(weak.lock()->path(), "<Button-1>");
    EXPECT_EQ(presses, 1);
    // The pointer from lock() lives until the end of this statement, so expiry is checked in the
    // next.
    interp.call({"destroy", weak.lock()->path()});
    EXPECT_TRUE(weak.expired());
}

class SegmentTest : public KitTest {
  protected:
    std::shared_ptr<Segment> make(const std::string& value, SegmentOptions options = {}) {
        // Only fills a gap, so a test can pass a command of its own.
        if (!options.command) {
            options.command = [this] { ++commands; };
        }
        auto pill =
            kit._make_segment(".w", value == "video" ? "Video" : "Audio", var, value, options);
        interp.call({"pack", pill->path(), "-side", "left"});
        tk::pump_idle(interp);
        return pill;
    }

    void act(Segment& pill, const std::string& action) {
        if (action == "enter") {
            generate(pill.path(), "<Enter>");
        } else if (action == "leave") {
            generate(pill.path(), "<Leave>");
        } else if (action == "press") {
            generate(pill.path(), "<Button-1>");
        } else if (action == "active" || action == "inactive") {
            // Called directly: a click stores the value but does not change the look, so the test
            // plays the part of the pill's user.
            pill._set_active(action == "active");
        } else {
            interp.call(
                {pill.path(), "configure", "-state", action == "disable" ? "disabled" : "normal"});
        }
    }

    const PhotoPtr& face(const Segment& pill, const std::string& name) {
        return name == "active"  ? pill._act_img()
               : name == "hover" ? pill._hover_img()
                                 : pill._inact_img();
    }

    tk::Var var{interp, "audio"};
    int commands = 0;
};

TEST_F(SegmentTest, StateTableDrivenByEvents) {
    // A pill made inactive under the pointer shows the inactive face, not the hover one.
    const Scenario scenarios[] = {
        {"hover on an inactive pill", {{"enter", "hover"}, {"leave", "inactive"}}, 0},
        {"an active pill keeps its face",
         {{"active", "active"}, {"enter", "active"}, {"leave", "active"}},
         0},
        {"going inactive under the pointer",
         {{"enter", "hover"}, {"active", "active"}, {"inactive", "inactive"}},
         0},
        {"disabled: no hover, no click",
         {{"disable", "inactive"},
          {"enter", "inactive"},
          {"press", "inactive"},
          {"leave", "inactive"}},
         0},
        {"a click does not restyle", {{"press", "inactive"}, {"press", "inactive"}}, 2},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        commands = 0;
        const auto pill = make("video");
        EXPECT_FALSE(pill->_active());
        for (const Step& step : scenario.steps) {
            SCOPED_TRACE(step.action);
            act(*pill, step.action);
            EXPECT_EQ(shown(pill->path()), face(*pill, step.face)->name());
            EXPECT_EQ(pill->image(), face(*pill, step.face));
            // Only the active face has white text; hovering keeps the dark colour.
            EXPECT_EQ(cget(pill->path(), "-fg"), step.face == "active" ? "#ffffff" : "#374151");
        }
        EXPECT_EQ(commands, scenario.presses);
    }
}

TEST_F(SegmentTest, ClickStoresTheValueBeforeTheCommandRuns) {
    std::string seen;
    const auto video = make("video", {.command = [&] { seen = var.get(); }});
    generate(video->path(), "<Button-1>");
    EXPECT_EQ(seen, "video");
    var.set("audio");
    generate(video->path(), "<Button-1>");
    EXPECT_EQ(var.get(), "video");

    // No options at all: the click must store the value without a command to run.
    const auto quiet = kit._make_segment(".w", "Audio", var, "audio");
    show(quiet->path());
    generate(quiet->path(), "<Button-1>");
    EXPECT_EQ(var.get(), "audio");
    // The variable now equals the pill's value, yet the look waits for _set_active.
    EXPECT_FALSE(quiet->_active());
}

TEST_F(SegmentTest, ImagesShareOneSizeFromTheFontAndColours) {
    struct Case {
        int pady;
        int radius;
    };
    const FontSpec font{"Segoe UI", 9, {"bold"}};
    // The last case asks for radius 30 with no vertical padding, so half the height decides the
    // corners.
    for (const Case c : {Case{6, 9}, Case{2, 9}, Case{1, 9}, Case{0, 30}}) {
        SCOPED_TRACE(c.pady);
        const auto pill = make("video", {.pady = c.pady, .radius = c.radius});
        const int h = linespace(font) + 2 * c.pady;
        for (const PhotoPtr& image : {pill->_act_img(), pill->_inact_img(), pill->_hover_img()}) {
            EXPECT_EQ(image->width(), measure(font, "Video") + 32);
            EXPECT_EQ(image->height(), h);
        }
        const cv::Mat want = rounded_rect_image(pill->_act_img()->width(), h,
                                                std::min(c.radius, h / 2), parse_color("#2563eb"));
        const auto got = pill->_act_img()->read();
        EXPECT_TRUE(std::equal(got.begin(), got.end(), want.data));
    }
    const auto pill = make("video");
    EXPECT_EQ(pixel(pill->_hover_img(), 20, 10),
              (std::array<std::uint8_t, 4>{0xe6, 0xe7, 0xe9, 255}));
    // A family alone is measured at 9 points, normal weight.
    const auto bare = make("audio", {.font = {"Segoe UI", std::nullopt, {}}});
    EXPECT_EQ(bare->_act_img()->width(), measure({"Segoe UI", 9, {}}, "Audio") + 32);
}

TEST_F(SegmentTest, PlainPillSwitchesColours) {
    // One colour that the image code cannot read makes the whole pill plain, though the active
    // colour is readable hex.
    const auto pill = make("video", {.inactive_bg = "gray90", .padx = 10, .pady = 2});
    EXPECT_FALSE(pill->_round());
    EXPECT_EQ(cget(pill->path(), "-bg"), "gray90");
    EXPECT_EQ(cget(pill->path(), "-padx"), "10");
    generate(pill->path(), "<Enter>");
    // The hover shade of a colour name is the name itself, so nothing changes.
    EXPECT_EQ(cget(pill->path(), "-bg"), "gray90");
    pill->_set_active(true);
    EXPECT_EQ(cget(pill->path(), "-bg"), "#2563eb");
    EXPECT_EQ(cget(pill->path(), "-fg"), "#ffffff");
    pill->_set_active(false);
    EXPECT_EQ(cget(pill->path(), "-bg"), "gray90");
    EXPECT_EQ(cget(pill->path(), "-fg"), "#374151");
}

}  // namespace
}  // namespace tarvelo::gui::testing
