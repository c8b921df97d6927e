#include "tk/font.h"

namespace tarvelo::tk {

Word font(std::string_view family, int size, std::initializer_list<std::string_view> styles) {
    std::vector<Word> words{family, size};
    for (const std::string_view style : styles) {
        words.emplace_back(style);
    }
    return Word(words);
}

int font_measure(Interp& interp, const Word& font, std::string_view text) {
    // With -displayof given, a text such as "-displayof" is never read as an option.
    return static_cast<int>(interp.call_int({"font", "measure", font, "-displayof", ".", text}));
}

FontMetrics font_metrics(Interp& interp, const Word& font) {
    FontMetrics metrics;
    metrics.ascent =
        static_cast<int>(interp.call_int({"font", "metrics", font, "-displayof", ".", "-ascent"}));
    metrics.descent =
        static_cast<int>(interp.call_int({"font", "metrics", font, "-displayof", ".", "-descent"}));
    metrics.linespace = static_cast<int>(
        interp.call_int({"font", "metrics", font, "-displayof", ".", "-linespace"}));
    return metrics;
}

std::vector<std::string> font_families(Interp& interp) {
    return interp.call_list({"font", "families"});
}

}  // namespace tarvelo::tk
