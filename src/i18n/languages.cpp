/*
 * Turns the language files embedded in the program into one table on first use and finds languages
 * in it by code. The table is not changed afterwards, so pointers into it stay valid.
 */
#include "i18n/languages.h"

#include <array>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "i18n/language_data.h"

namespace tarvelo::i18n {
namespace {

constexpr std::array<std::string_view, 16> TABLE_ORDER = {
    "es", "en", "pt", "fr", "de", "it", "ja", "ko", "zh", "ar", "ru", "tr", "hi", "id", "nl", "pl",
};

// Throws when the JSON is malformed, a field is absent or a text is not a string.
Language parse_language(const EmbeddedLanguage& file) {
    const auto json = nlohmann::json::parse(file.json);
    Language language{
        .code = std::string(file.code),
        .name = json.at("name").get<std::string>(),
        .flag = json.at("flag").get<std::string>(),
        .strings = {},
    };
    for (const auto& [key, text] : json.at("strings").items()) {
        language.strings.emplace(key, text.get<std::string>());
    }
    return language;
}

// The outer loop runs over the codes, so the embedded files may come in any order. A file whose
// code is not listed is left out.
std::vector<Language> build_table() {
    std::vector<Language> table;
    for (const std::string_view code : TABLE_ORDER) {
        bool found = false;
        for (const auto& file : embedded_languages()) {
            if (file.code == code) {
                table.push_back(parse_language(file));
                found = true;
            }
        }
        if (!found) {
            throw std::logic_error("language file missing from the build: " + std::string(code));
        }
    }
    return table;
}

}  // namespace

// Initialisation of a local static is thread-safe; should it throw, the next call tries again.
const std::vector<Language>& LANGUAGES() {
    static const std::vector<Language> table = build_table();
    return table;
}

const Language* find_language(std::string_view code) {
    for (const auto& language : LANGUAGES()) {
        if (language.code == code) {
            return &language;
        }
    }
    return nullptr;
}

}  // namespace tarvelo::i18n
