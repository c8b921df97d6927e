/*
 * Turns font descriptions into words Tk accepts, replacing the interface's own family name with an
 * installed one. The installed families are read once, at construction, so fonts added later are
 * not noticed. word() gives a plain description, measuring() the name of a real Tk font.
 */
#include "gui/kit/fonts.h"

#include <algorithm>

#include "tk/font.h"

namespace tarvelo::gui {
namespace {

// Styles count only when a size is given, the same rule word() follows.
bool has_style(const FontSpec& font, std::string_view style) {
    return font.size &&
           std::find(font.styles.begin(), font.styles.end(), style) != font.styles.end();
}

}  // namespace

std::string choose_family(std::string_view requested, const std::vector<std::string>& installed) {
    if (requested != UI_FAMILY) {
        return std::string(requested);
    }
    // The list is in order of preference: the first installed family wins, wherever it stands in
    // `installed`.
    for (const std::string_view choice : UI_FAMILY_CHOICES) {
        if (std::find(installed.begin(), installed.end(), choice) != installed.end()) {
            return std::string(choice);
        }
    }
    return std::string(requested);
}

Fonts::Fonts(tk::Interp& interp) : _interp(interp), _installed(tk::font_families(interp)) {}

tk::Word Fonts::word(const FontSpec& font) const {
    std::vector<tk::Word> words{choose_family(font.family, _installed)};
    // Tk reads the second element as the size, so styles without one are left out.
    if (font.size) {
        words.emplace_back(*font.size);
        for (const std::string& style : font.styles) {
            words.emplace_back(style);
        }
    }
    return tk::Word(words);
}

tk::Word Fonts::measuring(const FontSpec& font, int fallback_size, bool with_slant) {
    const std::string family = choose_family(font.family, _installed);
    const int size = font.size.value_or(fallback_size);
    const char* weight = has_style(font, "bold") ? "bold" : "normal";
    const char* slant = with_slant && has_style(font, "italic") ? "italic" : "roman";
    const tk::Word description{family, size, weight, slant};
    // The resolved description is the key, so equal requests share one Tk font and repeated
    // measuring does not create more.
    auto [named, added] = _measuring_names.try_emplace(description.obj().str());
    if (added) {
        named->second = _interp.call({"font", "create", "-family", family, "-size", size, "-weight",
                                      weight, "-slant", slant});
    }
    return tk::Word(named->second);
}

}  // namespace tarvelo::gui
