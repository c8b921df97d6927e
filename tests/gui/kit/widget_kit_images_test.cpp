/*
 * Checks the photos that the kit draws and caches, and the corner masks that make a square card
 * look rounded. Photos are compared by pointer, so equality means a cache hit and inequality a
 * separate image. Corner photos come from a cache of their own and are shown on four labels placed
 * over the card, which the last fixture inspects through Tk. Direct requests for a photo throw on
 * bad input, whereas rounding a card absorbs the failure.
 */
#include <gtest/gtest.h>

#include "gui/kit/kit_fixture.h"
#include "gui/kit/widget_kit_raster.h"

namespace tarvelo::gui::testing {
namespace {

TEST_F(KitTest, RoundedPhotoIsTheRasterisedShapeAtTheConvertedSize) {
    const PhotoPtr face = kit._rounded_photo(100, 34, 10, "#2563EB");
    // The size has to be right before the pixels are compared: std::equal takes as many bytes from
    // `want` as `got` holds.
    ASSERT_EQ(face->width(), 100);
    ASSERT_EQ(face->height(), 34);
    const cv::Mat want = rounded_rect_image(100, 34, 10, parse_color("#2563EB"));
    const auto got = face->read();
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.data));
    // Tk sees the cut-away corner as transparent.
    EXPECT_TRUE(interp.call_bool({face->name(), "transparency", "get", 0, 0}));
    EXPECT_FALSE(interp.call_bool({face->name(), "transparency", "get", 50, 17}));
}

TEST_F(KitTest, RoundedPhotoCacheKeysOnConvertedSizesAndColoursAsWritten) {
    const PhotoPtr face = kit._rounded_photo(10, 20, 4, "#2563eb");
    EXPECT_EQ(kit._rounded_photo(10, 20, 4, "#2563eb"), face);
    // Fractions are cut off, not rounded, before the lookup: 10.7, 20.2 and 4.9 become 10, 20 and
    // 4.
    EXPECT_EQ(kit._rounded_photo(10.7, 20.2, 4.9, "#2563eb"), face);
    // The colour's text is part of the key, so the same colour in capitals gets a second photo.
    EXPECT_NE(kit._rounded_photo(10, 20, 4, "#2563EB"), face);
    EXPECT_NE(kit._rounded_photo(10, 20, 4, "#2563eb", "#d1d5db"), face);
    EXPECT_NE(kit._rounded_photo(10, 20, 4, "#2563eb", "#d1d5db", 2),
              kit._rounded_photo(10, 20, 4, "#2563eb", "#d1d5db"));
    // Width and height are raised to at least 1, and a radius of -5 counts the same as 0. Both 0
    // by 0 and -4 by 0.5 therefore end at one shared photo of a single pixel.
    const PhotoPtr dot = kit._rounded_photo(0, 0, -5, "#2563eb");
    EXPECT_EQ(dot->width(), 1);
    EXPECT_EQ(dot->height(), 1);
    EXPECT_EQ(kit._rounded_photo(-4, 0.5, 0, "#2563eb"), dot);
}

TEST_F(KitTest, UnreadableColoursFailAndCacheNothing) {
    // Comparing Tk's own list of images would reveal a photo created before the failure and left
    // behind.
    const auto images_before = interp.call_list({"image", "names"});
    EXPECT_THROW(kit._rounded_photo(10, 10, 2, "SystemButtonFace"), ColorError);
    // The fill is readable here, so it is the border colour that fails.
    EXPECT_THROW(kit._rounded_photo(10, 10, 2, "#ffffff", "gray50"), ColorError);
    EXPECT_THROW(kit._corner_img(14, "gray50", "tl"), ColorError);
    // Here the colour is fine and the corner name is unknown, which is reported with
    // std::invalid_argument.
    EXPECT_THROW(kit._corner_img(14, "#ffffff", "top"), std::invalid_argument);
    EXPECT_EQ(interp.call_list({"image", "names"}), images_before);
}

TEST_F(KitTest, CornerImagesAreCachedPerRadiusSurfaceAndCorner) {
    const PhotoPtr tl = kit._corner_img(14, "#f3f4f6", "tl");
    EXPECT_EQ(tl->width(), 14);
    EXPECT_EQ(kit._corner_img(14, "#f3f4f6", "tl"), tl);
    EXPECT_NE(kit._corner_img(14, "#f3f4f6", "tr"), tl);
    EXPECT_NE(kit._corner_img(14, "#F3F4F6", "tl"), tl);
    // Pixel 0,0 lies outside the arc and carries the opaque surface colour; 13,13 lies inside it
    // and is transparent, so the card shows through.
    EXPECT_EQ(pixel(tl, 0, 0), (std::array<std::uint8_t, 4>{0xf3, 0xf4, 0xf6, 255}));
    EXPECT_EQ(pixel(tl, 13, 13)[3], 0);
}

class RoundCardTest : public KitTest {
  protected:
    RoundCardTest() {
        // Inner padding must not push the masks off the corners.
        interp.call({"frame", ".w.card", "-bg", "#ffffff", "-bd", 1, "-highlightthickness", 1,
                     "-padx", 20, "-pady", 16, "-width", 200, "-height", 120});
        // No size is given to place, so the card takes its own -width and -height, and configuring
        // those later resizes it.
        interp.call({"place", ".w.card", "-x", 10, "-y", 10});
    }
    // The order of creation matters to the tests, which expect top left, top right, bottom left,
    // bottom right.
    std::vector<std::string> corners() {
        return interp.call_list({"winfo", "children", ".w.card"});
    }
    // The corner of each mask label, read from where it sits on the card.
    std::vector<std::pair<int, int>> corner_positions() {
        // Tk moves the labels in the event loop, so reading right after a configure would give the
        // old positions.
        tk::pump_idle(interp);
        std::vector<std::pair<int, int>> at;
        for (const std::string& label : corners()) {
            at.emplace_back(interp.call_int({"winfo", "x", label}),
                            interp.call_int({"winfo", "y", label}));
        }
        return at;
    }
};

TEST_F(RoundCardTest, MasksSitInTheFourCornersAndFollowAResize) {
    kit._round_card(".w.card");
    // The fixture gave the card a border and a highlight ring; both must go, or they would show
    // along the edges between the masks.
    EXPECT_EQ(cget(".w.card", "-bd"), "0");
    EXPECT_EQ(cget(".w.card", "-highlightthickness"), "0");
    const auto labels = corners();
    ASSERT_EQ(labels.size(), 4u);
    const char* names[] = {"tl", "tr", "bl", "br"};
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // The transparent part shows the card's colour; the rest is the window's, around it.
        EXPECT_EQ(cget(labels[i], "-bg"), "#ffffff");
        EXPECT_EQ(shown(labels[i]), kit._corner_img(14, COLORS.bg, names[i])->name());
    }
    using Corners = std::vector<std::pair<int, int>>;
    // The default radius of 14 sets the far offsets: 200 - 14 is 186 and 120 - 14 is 106. After
    // the resize they are 286 and 66, without another call to _round_card.
    EXPECT_EQ(corner_positions(), (Corners{{0, 0}, {186, 0}, {0, 106}, {186, 106}}));
    interp.call({".w.card", "configure", "-width", 300, "-height", 80});
    EXPECT_EQ(corner_positions(), (Corners{{0, 0}, {286, 0}, {0, 66}, {286, 66}}));
}

TEST_F(RoundCardTest, SurfaceColourCanBeGivenAndAFailureLeavesTheCardSquare) {
    kit._round_card(".w.card", 8, "#eef1f6");
    ASSERT_EQ(corners().size(), 4u);
    EXPECT_EQ(shown(corners()[3]), kit._corner_img(8, "#eef1f6", "br")->name());

    interp.call({"frame", ".w.other", "-bg", "#ffffff"});
    // _corner_img throws for gray50, but _round_card keeps that from its caller and leaves no
    // labels behind. A card path that does not exist is tolerated in the same way.
    EXPECT_NO_THROW(kit._round_card(".w.other", 14, "gray50"));
    EXPECT_TRUE(interp.call_list({"winfo", "children", ".w.other"}).empty());
    EXPECT_NO_THROW(kit._round_card(".no.such.card"));
}

}  // namespace
}  // namespace tarvelo::gui::testing
