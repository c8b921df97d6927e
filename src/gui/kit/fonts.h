#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tk/interp.h"

namespace tarvelo::gui {

// The family the interface is designed in. It is rarely installed on Linux, so Fonts
// replaces it with the first installed of UI_FAMILY_CHOICES.
inline constexpr std::string_view UI_FAMILY = "Segoe UI";
inline constexpr std::string_view UI_FAMILY_CHOICES[] = {"Segoe UI", "Noto Sans", "DejaVu Sans"};

// A font as the screens write it: family, size in points, then style words such as "bold"
// and "italic". Without a size the user of the font picks one, and style words need a size
// before them, as in a Tk font list.
struct FontSpec {
    std::string family{UI_FAMILY};
    std::optional<int> size{};
    std::vector<std::string> styles{};
};

// The family to hand Tk for `requested`: UI_FAMILY becomes the first of UI_FAMILY_CHOICES
// in `installed` (unchanged when none is); any other family stays as it is.
std::string choose_family(std::string_view requested, const std::vector<std::string>& installed);

// Turns FontSpec values into Tk font descriptions, with the installed families looked up once.
// Tk thread only.
class Fonts {
  public:
    explicit Fonts(tk::Interp& interp);

    // The description for a widget's -font: the font as written, its family replaced.
    tk::Word word(const FontSpec& font) const;

    // The interface font ("Segoe UI" and its stand-ins) in `size` points, e.g.
    // ui(10, {"bold"}): the one helper every window and screen takes its fonts from.
    tk::Word ui(int size, std::initializer_list<std::string> styles = {}) const {
        return word(FontSpec{std::string(UI_FAMILY), size, styles});
    }

    // The font the widget kit measures captions with: size `fallback_size` when the font
    // has none; bold only when a style word is exactly "bold"; italic likewise, and only
    // where `with_slant` (the rounded button) asks for it. A named font, made once per
    // description: Tk loads a font that nothing holds anew at every measurement.
    tk::Word measuring(const FontSpec& font, int fallback_size, bool with_slant);

  private:
    tk::Interp& _interp;
    std::vector<std::string> _installed;
    std::map<std::string, std::string> _measuring_names;  // description -> font name
};

}  // namespace tarvelo::gui
