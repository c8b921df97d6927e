/*
 * Draws the rounded shapes of the interface as Tk photos and offers small helpers for colours and
 * widget paths. Requests for rounded rectangles and corner masks first look in a cache keyed by
 * everything that shapes the image; a miss renders the pixels, turns them into a photo through
 * make_photo and stores it. Rounding a card builds on this by placing four corner masks over a
 * square frame.
 */
#include "gui/widget_kit.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "core/folders.h"
#include "gui/widget_kit_raster.h"

namespace tarvelo::gui {
namespace {

// Sizes arrive as numbers a layout computed; cut the fraction as the drawing code does and
// keep absurd values from asking for a giant image.
int whole(double value) {
    // NaN and infinity have no int value and converting them is undefined, so they count as 0.
    if (!std::isfinite(value)) {
        return 0;
    }
    // Clamping before the cast keeps the value within int: 12.9 gives 12, -0.5 gives 0 and 1e9
    // gives 100000.
    return static_cast<int>(std::clamp(std::trunc(value), -100000.0, 100000.0));
}

// Reads hex digits of either case from left to right, so "1f" is 1 * 16 + 15 = 31. One character
// of another kind voids the whole text.
std::optional<int> hex_pair(std::string_view digits) {
    int value = 0;
    for (const char c : digits) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + digit;
    }
    return value;
}

}  // namespace

WidgetKit::WidgetKit(tk::Interp& interp, std::filesystem::path icons_dir)
    : _interp(interp), _fonts(interp), _icons_dir(std::move(icons_dir)) {}

WidgetKit::WidgetKit(tk::Interp& interp)
    : WidgetKit(interp, core::get_base_dir() / "assets" / "icons") {}

// Multiplies each channel by the factor and drops the fraction: "#336699" at 0.5 turns 51, 102,
// 153 into 25, 51, 76, which is "#19334c". A factor above 1 brightens, up to 255. Anything but "#"
// and six hex digits, such as a colour name, comes back unchanged.
std::string WidgetKit::_shade(std::string_view color, double factor) {
    if (color.size() != 7 || color.front() != '#') {
        return std::string(color);
    }
    static constexpr char HEX[] = "0123456789abcdef";
    std::string shaded = "#";
    for (std::size_t start = 1; start < 7; start += 2) {
        const auto channel = hex_pair(color.substr(start, 2));
        if (!channel) {
            return std::string(color);
        }
        const int darker = std::clamp(static_cast<int>(*channel * factor), 0, 255);
        shaded += HEX[darker >> 4];
        shaded += HEX[darker & 0x0f];
    }
    return shaded;
}

PhotoPtr WidgetKit::_rounded_photo(double w, double h, double radius, std::string_view fill,
                                   std::string_view outline, int outline_w) {
    // Sizes are made whole before the key is built, so widths 100.2 and 100.9 share one photo.
    // Width and height are at least 1, as an image needs a pixel.
    const int width = std::max(1, whole(w));
    const int height = std::max(1, whole(h));
    const int r = std::max(0, whole(radius));
    RoundKey key{width, height, r, std::string(fill), std::string(outline), outline_w};
    if (const auto found = _round_cache.find(key); found != _round_cache.end()) {
        return found->second;
    }
    // An empty outline means none is drawn; it is not passed to the colour parser.
    std::optional<Rgb> outline_rgb;
    if (!outline.empty()) {
        outline_rgb = parse_color(outline);
    }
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

// With an empty parent_bg the masks take the background of the card's parent widget. Errors end
// the work quietly, as rounding is only decoration.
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
        const std::string fill = _interp.call({card, "cget", "-bg"});
        // Border and highlight ring are removed so that no square frame line shows around the
        // rounded corners.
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
            // The label knows the image only by name and this handle ends with the loop pass; the
            // cache holds on to the photo.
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

// A widget without a -bg option, such as a ttk one, makes Tk report an error; the card colour
// stands in then.
std::string WidgetKit::parent_bg(const std::string& parent) const {
    try {
        return _interp.call({parent, "cget", "-bg"});
    } catch (const tk::Error&) {
        return std::string(COLORS.bg_card);
    }
}

// The root's path is a single dot, so it is dropped to get ".name" instead of "..name".
std::string WidgetKit::child_path(const std::string& parent, std::string_view kind) const {
    return (parent == "." ? std::string() : parent) + "." + _interp.unique_name(kind);
}

// Expects four channels of one byte each. The photo reads the rows back to back, so a matrix with
// gaps between its rows is first cloned into one unbroken block.
PhotoPtr WidgetKit::make_photo(const cv::Mat& rgba) const {
    const cv::Mat pixels = rgba.isContinuous() ? rgba : rgba.clone();
    return tk::Photo::create(_interp, pixels.cols, pixels.rows,
                             std::span<const std::uint8_t>(pixels.data, pixels.total() * 4));
}

}  // namespace tarvelo::gui
