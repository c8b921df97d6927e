// The region picker driven as a user would: the section's button, then press, motion and
// release on the overlay, on a fake desktop picture.
#include <gmock/gmock.h>

#include "gui/recorder/recorder_fixture.h"

namespace tarvelo::gui::testing {
namespace {

using Point = std::pair<int, int>;

class RegionPickerTest : public RecorderTest {
  protected:
    RegionPickerTest() {
        ScreenRecorderParts parts;
        parts.pictures = pictures;
        parts.preview_interval = std::chrono::milliseconds(1);
        screen = std::make_unique<ScreenRecorderScreen>(host, devices, std::move(parts));
        show(screen->build(".w"));
        click(screen->mode_buttons.at("region").widget);
    }

    // Presses the select-area button and waits until the overlay takes the pointer.
    void open_overlay() {
        interp.call({screen->region_row + ".pick", "invoke"});
        ASSERT_TRUE(pump_until([&] {
            const auto found = overlays();
            overlay = found.empty() ? "" : found.front();
            return !overlay.empty() && interp.call_bool({"winfo", "viewable", canvas()}) &&
                   interp.call({"grab", "current"}) == overlay;
        }));
    }
    std::vector<std::string> overlays() {
        std::vector<std::string> found;
        for (const std::string& child : interp.call_list({"winfo", "children", "."})) {
            if (child.starts_with(".regionpick")) {
                found.push_back(child);
            }
        }
        return found;
    }
    std::string canvas() const { return overlay + ".canvas"; }

    // A mouse event on the overlay at a screen point; the overlay covers the screen from
    // its origin, so canvas and screen positions are the same.
    void mouse(const std::string& type, Point at, const std::string& state = "") {
        std::vector<tk::Word> args{"event", "generate", canvas(), type,     "-x",     at.first,
                                   "-y",    at.second,  "-rootx", at.first, "-rooty", at.second};
        if (!state.empty()) {
            args.insert(args.end(), {"-state", state});
        }
        interp.call(args);
    }
    void drag(Point from, Point to) {
        mouse("<ButtonPress-1>", from);
        mouse("<Motion>", {(from.first + to.first) / 2, (from.second + to.second) / 2}, "256");
        mouse("<Motion>", to, "256");
        mouse("<ButtonRelease-1>", to, "256");
    }
    // Waits until the overlay is gone and its grab released.
    bool closed() {
        return pump_until([&] {
            return overlays().empty() && interp.call({"grab", "current"}).empty();
        });
    }
    std::string label() { return cget(screen->region_label, "-text"); }

    FakeScanner scanner;
    RecorderDevices devices{host, scanner.scan()};
    std::shared_ptr<FakePictures> pictures = std::make_shared<FakePictures>();
    std::unique_ptr<ScreenRecorderScreen> screen;
    std::string overlay;
};

TEST_F(RegionPickerTest, AReversedDragGivesTheSameRegion) {
    open_overlay();
    drag({500, 300}, {200, 100});
    ASSERT_TRUE(closed());
    ASSERT_TRUE(screen->region);
    EXPECT_EQ(label(), "300\u00D7200 (200, 100)");
    EXPECT_EQ(cget(screen->region_label, "-fg"), COLORS.text);

    // Exactly the smallest size is a region; a new pick replaces the old one.
    open_overlay();
    drag({30, 40}, {40, 50});
    ASSERT_TRUE(closed());
    EXPECT_EQ(label(), "10\u00D710 (30, 40)");
}

TEST_F(RegionPickerTest, TheBandFollowsThePointerOverTheDarkenedDesktop) {
    open_overlay();
    const std::string canvas = this->canvas();
    // The desktop's picture at 65 % of its brightness, under the hint and the band.
    const std::string picture =
        interp.call({canvas, "itemcget",
                     interp.call_list({canvas, "find", "withtag", "all"}).front(), "-image"});
    EXPECT_EQ(interp.call_int({"image", "width", picture}), 1920);
    EXPECT_THAT(interp.call_list({picture, "get", 10, 10}),
                ::testing::ElementsAre("143", "104", "26"));

    mouse("<ButtonPress-1>", {500, 300});
    mouse("<Motion>", {200, 100}, "256");
    const auto items = interp.call_list({canvas, "find", "withtag", "all"});
    ASSERT_EQ(items.size(), 3u);
    // The canvas keeps a rectangle's corners in order, whichever way it was dragged.
    EXPECT_THAT(interp.call_list({canvas, "coords", items.back()}),
                ::testing::ElementsAre("200.0", "100.0", "500.0", "300.0"));
    mouse("<ButtonRelease-1>", {200, 100}, "256");
    ASSERT_TRUE(closed());
}

TEST_F(RegionPickerTest, SmallDragsEscapeAndAStrayReleaseGiveNoRegion) {
    open_overlay();
    drag({200, 100}, {500, 300});
    ASSERT_TRUE(closed());
    const platform::WindowRect before = *screen->region;

    struct Row {
        std::string name;
        std::function<void()> act;
    };
    const std::vector<Row> rows{
        {"a click",
         [&] {
             drag({300, 300}, {300, 300});
         }},
        {"nine wide",
         [&] {
             drag({300, 300}, {309, 400});
         }},
        {"nine high",
         [&] {
             drag({300, 300}, {400, 291});
         }},
        {"a release without a press",
         [&] {
             mouse("<ButtonRelease-1>", {400, 400}, "256");
         }},
        {"Escape while dragging",
         [&] {
             mouse("<ButtonPress-1>", {100, 100});
             mouse("<Motion>", {400, 400}, "256");
             interp.call({"event", "generate", overlay, "<KeyPress-Escape>"});
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        open_overlay();
        row.act();
        ASSERT_TRUE(closed());
        ASSERT_TRUE(screen->region);
        EXPECT_EQ(screen->region->w, before.w);
        EXPECT_EQ(screen->region->x, before.x);
        EXPECT_EQ(label(), "300\u00D7200 (200, 100)");
    }
}

TEST_F(RegionPickerTest, TheEventLoopRunsWhileTheOverlayIsUp) {
    screen->shown();
    open_overlay();
    // The preview keeps stepping under the overlay.
    const int grabs = pictures->grabs.load();
    ASSERT_TRUE(pump_until([&] { return pictures->grabs.load() >= grabs + 3; }));
    // A second press of the button while a pick is under way opens no second overlay.
    interp.call({screen->region_row + ".pick", "invoke"});
    drain_posts();
    EXPECT_EQ(overlays(), std::vector<std::string>{overlay});
    interp.call({"destroy", overlay});  // closed another way
    ASSERT_TRUE(closed());
    EXPECT_FALSE(screen->region);
    EXPECT_EQ(label(), "Ningún área seleccionada");
    screen->hidden();
    ASSERT_TRUE(pump_until([&] { return !screen->preview_grab_pending; }));
}

}  // namespace
}  // namespace tarvelo::gui::testing
