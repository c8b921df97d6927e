/*
 * Draws and caches the images the rounded controls show, and rounds existing cards with corner
 * masks. A request becomes a key of sizes and colour strings; on a hit the stored photo is shared,
 * otherwise an OpenCV image is drawn, handed to Tk as a photo and kept under that key. A card gets
 * labels with such masks placed over its corners. The helpers for shading, parent colours and
 * widget paths serve the button, segment and field makers too.
 */
#include "gui/kit/widget_kit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "core/folders.h"
#include "gui/kit/widget_kit_raster.h"
#include "support/hex.h"

namespace tarvelo::gui {
namespace {

// Sizes arrive as numbers a layout computed; cut the fraction as the drawing code does and
// keep absurd values from asking for a giant image.
int whole(double value) {
    // Converting a NaN or an infinity to int is undefined, and clamp lets a NaN through, so both
    // become 0 here.
    if (!std::isfinite(value)) {
        return 0;
    }
    // The fraction is cut toward zero: 41.9 gives 41 and -3.7 gives -3, while 1e9 is held at
    // 100000.
    return static_cast<int>(std::clamp(std::trunc(value), -100000.0, 100000.0));
}

}  // namespace

WidgetKit::WidgetKit(tk::Interp& interp, std::filesystem::path icons_dir)
    : _interp(interp), _fonts(interp), _icons_dir(std::move(icons_dir)) {}

WidgetKit::WidgetKit(tk::Interp& interp)
    : WidgetKit(interp, core::get_base_dir() / "assets" / "icons") {}

std::string WidgetKit::_shade(std::string_view color, double factor) {
    if (color.size() != 7 || color.front() != '#') {
        return std::string(color);
    }
    Rgb rgb;
    // Seven characters starting with "#" may still hold non-hex digits; the parser then throws and
    // the text goes back untouched.
    try {
        rgb = parse_color(color);
    } catch (const ColorError&) {
        return std::string(color);
    }
    std::array<unsigned char, 3> darker{};
    const std::uint8_t channels[] = {rgb.r, rgb.g, rgb.b};
    for (std::size_t i = 0; i < darker.size(); ++i) {
        // "#2563eb" at 0.86: 37, 99 and 235 become 31, 85 and 202, so the result is "#1f55ca".
        const int shaded = static_cast<int>(channels[i] * factor);
        // The clamp matters for factors above 1: 200 at 1.5 would be 300, which does not fit a
        // byte.
        darker[i] = static_cast<unsigned char>(std::clamp(shaded, 0, 255));
    }
    return "#" + support::lower_hex(darker);
}

PhotoPtr WidgetKit::_rounded_photo(double w, double h, double radius, std::string_view fill,
                                   std::string_view outline, int outline_w) {
    const int width = std::max(1, whole(w));
    const int height = std::max(1, whole(h));
    const int r = std::max(0, whole(radius));
    // Sizes are converted before they enter the key, so widths 120.2 and 120.9 share one photo.
    RoundKey key{width, height, r, std::string(fill), std::string(outline), outline_w};
    if (const auto found = _round_cache.find(key); found != _round_cache.end()) {
        return found->second;
    }
    std::optional<Rgb> outline_rgb;
    if (!outline.empty()) {
        outline_rgb = parse_color(outline);
    }
    // A colour that cannot be parsed throws before the cache is touched, so no half-made entry
    // stays behind.
    PhotoPtr photo =
        make_photo(rounded_rect_image(width, height, r, parse_color(fill), outline_rgb, outline_w));
    _round_cache.emplace(std::move(key), photo);
    return photo;
}

PhotoPtr WidgetKit::_corner_img(int r, std::string_view bg, std::string_view which) {
    CornerKey key{r, std::string(bg), std::string(which)};
    if (const auto found = _corner_cache.find(key); found != _corner_cache.end()) {
        return found->second;
    }
    const Corner corner = corner_from_name(which);
    PhotoPtr photo = make_photo(corner_mask_image(r, parse_color(bg), corner));
    _corner_cache.emplace(std::move(key), photo);
    return photo;
}

void WidgetKit::_round_card(const std::string& card, int radius,
                            std::string_view parent_bg) noexcept {
    struct Place {
        const char* corner;
        std::vector<tk::Word> options;
    };
    try {
        const std::string surface =
            !parent_bg.empty()
                ? std::string(parent_bg)
                : _interp.call({_interp.call({"winfo", "parent", card}), "cget", "-bg"});
        // Read once, for the labels below: a card should have its final -bg before it is rounded.
        const std::string fill = _interp.call({card, "cget", "-bg"});
        _interp.call({card, "configure", "-highlightthickness", 0, "-bd", 0});
        // Measured from the card's outer edge, so a card with inner padding (-padx,
        // -pady) still gets its masks in the very corners.
        const Place places[] = {
            {"tl", {"-x", 0, "-y", 0, "-anchor", "nw", "-bordermode", "outside"}},
            {"tr", {"-relx", 1.0, "-y", 0, "-anchor", "ne", "-bordermode", "outside"}},
            {"bl", {"-x", 0, "-rely", 1.0, "-anchor", "sw", "-bordermode", "outside"}},
            {"br", {"-relx", 1.0, "-rely", 1.0, "-anchor", "se", "-bordermode", "outside"}},
        };
        for (const Place& place : places) {
            // The label knows the photo only by name; _corner_cache holds the reference that
            // outlasts this loop.
            const PhotoPtr mask = _corner_img(radius, surface, place.corner);
            const std::string label = child_path(card, "corner");
            _interp.call({"label", label, "-image", mask->name(), "-bd", 0, "-highlightthickness",
                          0, "-bg", fill});
            std::vector<tk::Word> words{"place", label};
            words.insert(words.end(), place.options.begin(), place.options.end());
            _interp.call(words);
        }
    } catch (const std::exception&) {
        // A card that cannot be rounded keeps its square corners (or those done so far).
    }
}

std::string WidgetKit::parent_bg(const std::string& parent) const {
    try {
        return _interp.call({parent, "cget", "-bg"});
    } catch (const tk::Error&) {
        return std::string(COLORS.bg_card);
    }
}

std::string WidgetKit::child_path(const std::string& parent, std::string_view kind) const {
    // Tk's root is ".", so its children are written ".x"; joining without this case would give
    // "..x".
    return (parent == "." ? std::string() : parent) + "." + _interp.unique_name(kind);
}

PhotoPtr WidgetKit::make_photo(const cv::Mat& rgba) const {
    // A Mat that is a view into a larger one has gaps between its rows. The clone packs them,
    // because the span below reads all pixels as one run.
    const cv::Mat pixels = rgba.isContinuous() ? rgba : rgba.clone();
    // total() counts pixels, not bytes: 100 x 30 gives 3000 pixels, hence 12000 bytes at four
    // channels.
    return tk::Photo::create(_interp, pixels.cols, pixels.rows,
                             std::span<const std::uint8_t>(pixels.data, pixels.total() * 4));
}

}  // namespace tarvelo::gui
