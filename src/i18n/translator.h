#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tarvelo::i18n {

// A value for a named placeholder: text, or a whole number written in plain digits.
using Value = std::variant<std::string, long long>;
using Values = std::vector<std::pair<std::string, Value>>;

// Fills named placeholders ("{count}") from values. Returns the template whole and
// unfilled when a placeholder has no value, is positional ("{}", "{0}") or the
// braces are malformed, so a text never fails to show.
std::string fill_placeholders(const std::string& text, const Values& values);

class Translator {
  public:
    // A code outside the table, empty or none gives the default language.
    explicit Translator(std::optional<std::string_view> lang = std::nullopt);

    const std::string& lang() const { return _lang; }
    // A code outside the table is ignored and the current language stays.
    void set_lang(std::optional<std::string_view> lang);

    // The text of key in the current language, else in Spanish, else the key itself.
    // Placeholders are filled only when at least one value is given. Never throws.
    std::string t(std::string_view key, const Values& values = {}) const;

  private:
    std::string _lang;
};

}  // namespace tarvelo::i18n
