/*
 * Looks up interface texts by key and fills their named placeholders. A lookup goes from the
 * current language to the default one and ends at the key itself; the text found is then filled if
 * values were given.
 */
#include "i18n/translator.h"

#include "i18n/languages.h"

namespace tarvelo::i18n {
namespace {

// Accepts ASCII letters, digits and underscores, not starting with a digit. This is what rules out
// "{}" and "{0}".
bool is_placeholder_name(std::string_view name) {
    if (name.empty() || !(name[0] == '_' || (name[0] >= 'a' && name[0] <= 'z') ||
                          (name[0] >= 'A' && name[0] <= 'Z'))) {
        return false;
    }
    for (const char c : name) {
        const bool ok =
            c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!ok) {
            return false;
        }
    }
    return true;
}

// With a repeated name the first entry wins.
const Value* find_value(const Values& values, std::string_view name) {
    for (const auto& [value_name, value] : values) {
        if (value_name == name) {
            return &value;
        }
    }
    return nullptr;
}

std::string to_text(const Value& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        return *text;
    }
    return std::to_string(std::get<long long>(value));
}

// The result points into the language table; null covers both an unknown code and a missing key.
const std::string* lookup(std::string_view code, std::string_view key) {
    const Language* language = find_language(code);
    if (language == nullptr) {
        return nullptr;
    }
    const auto it = language->strings.find(key);
    return it == language->strings.end() ? nullptr : &it->second;
}

}  // namespace

// Copies the text while replacing placeholders: with count = 3, "{{{count}}}" becomes "{3}". Every
// early return gives back the untouched template, dropping what was built so far.
std::string fill_placeholders(const std::string& text, const Values& values) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Has to be tested before single braces, or the first half of a pair would count as
        // malformed or open a placeholder.
        if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
            out += c;  // doubled brace stands for itself
            ++i;
            continue;
        }
        if (c == '}') {
            return text;
        }
        if (c != '{') {
            out += c;
            continue;
        }
        const std::size_t close = text.find('}', i + 1);
        if (close == std::string::npos) {
            return text;
        }
        const std::string_view name(text.data() + i + 1, close - i - 1);
        const Value* value = is_placeholder_name(name) ? find_value(values, name) : nullptr;
        if (value == nullptr) {
            return text;
        }
        out += to_text(*value);
        // The loop's own step then moves past the closing brace.
        i = close;
    }
    return out;
}

// The default is set first, so a code that set_lang ignores leaves a valid language.
Translator::Translator(std::optional<std::string_view> lang) : _lang(DEFAULT_LANG) {
    set_lang(lang);
}

void Translator::set_lang(std::optional<std::string_view> lang) {
    if (lang && find_language(*lang) != nullptr) {
        _lang = std::string(*lang);
    }
}

std::string Translator::t(std::string_view key, const Values& values) const {
    const std::string* text = lookup(_lang, key);
    if (text == nullptr) {
        text = lookup(DEFAULT_LANG, key);
    }
    const std::string template_text = text != nullptr ? *text : std::string(key);
    // Without values the text skips the filling, so doubled braces stay doubled.
    return values.empty() ? template_text : fill_placeholders(template_text, values);
}

}  // namespace tarvelo::i18n
