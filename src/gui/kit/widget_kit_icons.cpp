/*
 * Turns an icon's name, variant and pixel size into a Tk photo, and opens paths through the
 * platform layer. An icon request is answered from the cache when possible; otherwise the PNG is
 * read, recoloured for the variants in the tint table, made into a photo and cached. Icon failures
 * end here as a null pointer, which callers must test for.
 */
#include <vector>

#include "gui/kit/widget_kit.h"
#include "gui/kit/widget_kit_raster.h"
#include "platform/open_path.h"

namespace tarvelo::gui {
namespace {

struct IconTint {
    std::string_view variant;
    Rgb color;
};

// Variants drawn in one colour whatever the file holds; the others keep the file's colours.
constexpr IconTint ICON_TINT[] = {{"dark", Rgb{55, 65, 81}}};

}  // namespace

PhotoPtr WidgetKit::_icon(std::string_view name, std::string_view variant, int size) {
    IconKey key{std::string(name), std::string(variant), size};
    if (const auto found = _icon_cache.find(key); found != _icon_cache.end()) {
        return found->second;
    }
    PhotoPtr icon = load_icon(name, variant, size);
    // A null result is cached too, so a missing or broken file is tried once per key.
    _icon_cache.emplace(std::move(key), icon);
    return icon;
}

PhotoPtr WidgetKit::load_icon(std::string_view name, std::string_view variant, int size) const {
    // The size picks a file and nothing is scaled: "library", "white", 22 reads
    // library_white_22.png.
    const std::string file =
        std::string(name) + "_" + std::string(variant) + "_" + std::to_string(size) + ".png";
    try {
        cv::Mat rgba = read_rgba(_icons_dir / file);
        if (rgba.empty()) {
            return nullptr;
        }
        for (const IconTint& tinted : ICON_TINT) {
            if (tinted.variant == variant) {
                tint(rgba, tinted.color);
            }
        }
        return make_photo(rgba);
    } catch (const std::exception&) {
        // Callers show their text alone when an icon cannot be had.
        return nullptr;
    }
}

void WidgetKit::_open_path(const std::filesystem::path& path,
                           std::function<void(const std::string&)> on_error) {
    platform::OpenFailure on_failure;
    if (on_error) {
        on_failure = [poster = _interp.poster(),
                      on_error = std::move(on_error)](const std::string& message) {
            // The message is copied because the posted call runs after this reference may be gone.
            poster.post([on_error, message] { on_error(message); });
        };
    }
    platform::open_path(path, std::move(on_failure));
}

}  // namespace tarvelo::gui
