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
    // One call: every call loads a font that no widget holds anew.
    const std::vector<std::string> pairs =
        interp.call_list({"font", "metrics", font, "-displayof", "."});
    FontMetrics metrics;
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
        const int value = std::stoi(pairs[i + 1]);
        if (pairs[i] == "-ascent") {
            metrics.ascent = value;
        } else if (pairs[i] == "-descent") {
            metrics.descent = value;
        } else if (pairs[i] == "-linespace") {
            metrics.linespace = value;
        }
    }
    return metrics;
}

std::vector<std::string> font_families(Interp& interp) {
    return interp.call_list({"font", "families"});
}

}  // namespace tarvelo::tk
