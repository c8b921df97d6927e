#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo::i18n {

struct Language {
    std::string code;
    std::string name;
    std::string flag;
    std::map<std::string, std::string, std::less<>> strings;
};

inline constexpr std::string_view DEFAULT_LANG = "es";

// Every interface language in table order, which the language selector follows.
// Built once from the texts compiled into the program; never changes.
const std::vector<Language>& LANGUAGES();

// nullptr for a code outside the table. Codes compare exactly ("ES" is no code).
const Language* find_language(std::string_view code);

}  // namespace tarvelo::i18n
