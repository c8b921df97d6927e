/*
 * Checks Photo, a Tk image filled from RGBA bytes, four per pixel in row order. Pixels go in
 * through create or put and come back through read, and Tk's own image commands confirm the size,
 * transparency and existence. The rest concerns lifetime: the Tk image lasts until its last owner
 * lets go, and a Photo whose image or interpreter has gone throws Error when used.
 */
#include "tk/photo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "fixture.h"

namespace tarvelo::tk::testing {
namespace {

// Every channel differs between pixels, and alpha runs through 0, partial and opaque.
std::vector<std::uint8_t> pattern(int width, int height) {
    // Pixel 0 is (10, 200, 0, 255), pixel 1 (17, 197, 11, 128) and pixel 2 (24, 194, 22, 0). The
    // casts wrap modulo 256: in a 7x5 image the last blue value is 34 * 11 = 374, stored as 118. A
    // zero width or height gives no bytes.
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < width * height; ++i) {
        rgba.push_back(static_cast<std::uint8_t>(10 + i * 7));
        rgba.push_back(static_cast<std::uint8_t>(200 - i * 3));
        rgba.push_back(static_cast<std::uint8_t>(i * 11));
        rgba.push_back(static_cast<std::uint8_t>(i % 3 == 0 ? 255 : i % 3 == 1 ? 128 : 0));
    }
    return rgba;
}

bool image_exists(Interp& interp, const std::string& name) {
    const auto names = interp.call_list({"image", "names"});
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(TkTest, PhotoReadsBackTheRgbaPixelsItWasMadeFrom) {
    const auto pixels = pattern(7, 5);
    const auto photo = Photo::create(interp, 7, 5, pixels);
    EXPECT_EQ(photo->width(), 7);
    EXPECT_EQ(photo->height(), 5);
    EXPECT_EQ(interp.call_int({"image", "width", photo->name()}), 7);
    EXPECT_EQ(photo->read(), pixels);
    // Tk itself sees the same transparency.
    EXPECT_TRUE(interp.call_bool({photo->name(), "transparency", "get", 2, 0}));
    // In the top row, pixel 2 has alpha 0 and pixel 0 has alpha 255.
    EXPECT_FALSE(interp.call_bool({photo->name(), "transparency", "get", 0, 0}));
}

TEST_F(TkTest, PhotoResizesBothWays) {
    const auto photo = Photo::create(interp, 4, 4, pattern(4, 4));
    interp.call({"label", ".l", "-image", photo->name()});
    // The sizes shrink and grow each dimension, and pass through an empty image to show that it
    // can be filled again. A label displays the photo throughout.
    for (const auto& [width, height] :
         {std::pair{9, 3}, std::pair{2, 1}, std::pair{0, 0}, std::pair{3, 6}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const auto pixels = pattern(width, height);
        photo->put(width, height, pixels);
        EXPECT_EQ(photo->width(), width);
        EXPECT_EQ(photo->height(), height);
        EXPECT_EQ(photo->read(), pixels);
    }
}

TEST_F(TkTest, PhotoIsDeletedWhenTheLastOwnerDropsIt) {
    auto photo = Photo::create(interp, 2, 2, pattern(2, 2));
    const std::string name = photo->name();
    // A second owner of the same Photo, so the reset below must not delete the image.
    auto other_owner = photo;
    photo.reset();
    EXPECT_TRUE(image_exists(interp, name));
    other_owner.reset();
    EXPECT_FALSE(image_exists(interp, name));
}

TEST_F(TkTest, PixelsOfTheWrongSizeAreRefused) {
    // 2 x 2 pixels need 16 bytes, so 15 is one short.
    EXPECT_THROW(Photo::create(interp, 2, 2, std::vector<std::uint8_t>(15)), std::invalid_argument);
    const auto photo = Photo::create(interp, 1, 1, pattern(1, 1));
    // 3 x 1 needs 12 bytes and gets 8.
    EXPECT_THROW(photo->put(3, 1, pattern(1, 2)), std::invalid_argument);
    EXPECT_THROW(photo->put(-1, 2, {}), std::invalid_argument);
    // A refused put leaves the earlier pixel as it was.
    EXPECT_EQ(photo->read(), pattern(1, 1));
}

TEST_F(TkTest, PhotoDeletedByAScriptReportsIt) {
    const auto photo = Photo::create(interp, 1, 1, pattern(1, 1));
    interp.call({"image", "delete", photo->name()});
    EXPECT_THROW(photo->read(), Error);
}

TEST(PhotoLifetime, PhotoOutlivingTheInterpIsSafe) {
    // Held by pointer so the interpreter can end first; photo is still alive then and is destroyed
    // at the end of the test.
    auto interp = std::make_unique<Interp>();
    const auto photo = Photo::create(*interp, 2, 2, pattern(2, 2));
    interp.reset();
    EXPECT_THROW(photo->read(), Error);
    EXPECT_THROW(photo->put(1, 1, pattern(1, 1)), Error);
}

}  // namespace
}  // namespace tarvelo::tk::testing
