#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tk/interp.h"

namespace tarvelo::tk {

struct FontMetrics {
    int ascent = 0;
    int descent = 0;
    int linespace = 0;
};

// A font description word: font("Noto Sans", 10, {"bold"}) is {{Noto Sans} 10 bold}. A
// positive size is in points, a negative one in pixels.
Word font(std::string_view family, int size, std::initializer_list<std::string_view> styles = {});

// Width in pixels of `text` drawn on one line in `font`.
int font_measure(Interp& interp, const Word& font, std::string_view text);
FontMetrics font_metrics(Interp& interp, const Word& font);
// Names of the installed font families.
std::vector<std::string> font_families(Interp& interp);

}  // namespace tarvelo::tk
