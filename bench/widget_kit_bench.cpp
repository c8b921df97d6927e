// The cost of drawing a rounded button face against serving it from the kit's cache.
// Run under a display (xvfb-run): faces become Tk photo images.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "gui/kit/widget_kit.h"
#include "gui/kit/widget_kit_raster.h"
#include "tk/interp.h"

namespace {

using Clock = std::chrono::steady_clock;
using tarvelo::gui::WidgetKit;

constexpr int FACES = 200;
constexpr int HIT_ROUNDS = 50;

// Microseconds per call of `body(i)` for i in [0, count).
template <typename Body>
double per_call_us(int count, Body&& body) {
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        body(i);
    }
    const std::chrono::duration<double, std::micro> spent = Clock::now() - start;
    return spent.count() / count;
}

}  // namespace

int main(int, char** argv) {
    tarvelo::tk::Interp interp(argv[0]);
    WidgetKit kit(interp, std::filesystem::path());
    // A typical face: a caption of about 60 pixels with the default padding.
    const auto face = [&](int i) { kit._rounded_photo(100 + i, 31, 10, "#0067C0"); };

    const auto rasterise = [](int i) {
        tarvelo::gui::rounded_rect_image(100 + i, 31, 10, tarvelo::gui::Rgb{0x00, 0x67, 0xC0});
    };
    // Once untimed: the first pass also pays for the heap growing to the largest image.
    per_call_us(FACES, rasterise);
    const double raster_us = per_call_us(FACES, rasterise);
    const double draw_us = per_call_us(FACES, face);
    const double hit_us = per_call_us(FACES * HIT_ROUNDS, [&](int i) { face(i % FACES); });

    std::printf("faces of 100..%dx31 pixels, radius 10\n", 100 + FACES - 1);
    std::printf("rasterise only (4x draw + Lanczos shrink): %8.1f us\n", raster_us);
    std::printf("draw a face (rasterise + Tk photo):        %8.1f us\n", draw_us);
    std::printf("cache hit:                                 %8.3f us\n", hit_us);
    std::printf("cache hit / draw:                          %8.5f\n", hit_us / draw_us);
    return 0;
}
