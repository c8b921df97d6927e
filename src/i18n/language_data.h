#pragma once

#include <string_view>
#include <vector>

namespace tarvelo::i18n {

// One language file as compiled into the program (see cmake/embed_languages.cmake).
struct EmbeddedLanguage {
    std::string_view code;
    std::string_view json;
};

const std::vector<EmbeddedLanguage>& embedded_languages();

}  // namespace tarvelo::i18n
