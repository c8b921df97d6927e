/*
 * Pins down how a Translator picks its language and turns a key into text. A lookup tries the
 * current language, then Spanish, and otherwise gives the key back; placeholders are then filled
 * from the values passed along. Tests with fixed rows loop over a table and print the failing
 * entry, while two others walk LANGUAGES(), so a language added there is checked as well. The last
 * two tests call fill_placeholders directly, without a Translator.
 */
#include "i18n/translator.h"

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "i18n/languages.h"

namespace tarvelo::i18n {
namespace {

TEST(Translator, ConstructionFallsBackToSpanishForCodesOutsideTheTable) {
    struct Row {
        std::optional<std::string_view> code;
        std::string_view expected;
    };
    const Row rows[] = {
        {std::nullopt, "es"}, {"", "es"},   {"xx", "es"}, {"ES", "es"},
        {"es-ES", "es"},      {"ja", "ja"}, {"en", "en"}, {"pl", "pl"},
    };
    for (const auto& row : rows) {
        // A row without a code has nothing to print, so the message shows "(none)" for it.
        EXPECT_EQ(Translator(row.code).lang(), row.expected) << row.code.value_or("(none)");
    }
    EXPECT_EQ(Translator().lang(), "es");
}

TEST(Translator, SetterIgnoresCodesOutsideTheTable) {
    Translator translator("fr");
    struct Step {
        std::optional<std::string_view> code;
        std::string_view expected;
    };
    // The steps share one translator, so each expected value depends on the steps before it. Once
    // "de" is accepted, no code, "" and "EN" all leave it in place; "EN" also shows that case
    // counts, as folding it would have switched to English.
    const Step steps[] = {
        {"xx", "fr"}, {"de", "de"}, {std::nullopt, "de"}, {"", "de"}, {"EN", "de"}, {"es", "es"},
    };
    for (const auto& step : steps) {
        translator.set_lang(step.code);
        EXPECT_EQ(translator.lang(), step.expected) << step.code.value_or("(none)");
    }
}

TEST(Translator, LooksUpTheCurrentLanguageThenSpanish) {
    struct Row {
        std::string_view lang, key, expected;
    };
    // Two French rows expect Spanish text because French has no entry for retry_updating_ytdlp and
    // rec_recording. Adding either translation means changing its row here.
    const Row rows[] = {
        {"fr", "starting_download", "Démarrage du téléchargement..."},
        {"fr", "retry_updating_ytdlp",
         "La plataforma cambio algo: actualizando yt-dlp y reintentando la descarga..."},
        {"en", "starting_download", "Starting download..."},
        {"en", "retry_updating_ytdlp",
         "The platform changed something: updating yt-dlp and retrying the download..."},
        {"fr", "pl_title", "Téléchargeur de playlists"},
        {"fr", "rec_recording", "Grabando..."},
        {"en", "rec_recording", "Recording..."},
        {"es", "download", "Descargar"},
        {"ja", "download", "ダウンロード"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Translator(row.lang).t(row.key), row.expected) << row.lang << ' ' << row.key;
    }
}

TEST(Translator, EveryKeyALanguageLacksShowsInSpanish) {
    // Spanish is the table the others are measured against. A key found only in another language
    // is not visited by this loop.
    const auto& spanish = find_language("es")->strings;
    for (const auto& language : LANGUAGES()) {
        const Translator translator(language.code);
        for (const auto& [key, text] : spanish) {
            const auto own = language.strings.find(key);
            // For Spanish itself the key is found in its own table, so both branches would give
            // the same text.
            const std::string& expected = own != language.strings.end() ? own->second : text;
            EXPECT_EQ(translator.t(key), expected) << language.code << ' ' << key;
        }
    }
}

TEST(Translator, AiToolsEntryIsTranslatedWhileTheSectionTextsFallBack) {
    for (const auto& language : LANGUAGES()) {
        SCOPED_TRACE(language.code);
        const Translator translator(language.code);
        const auto own = language.strings.find("nav_aitools");
        // The iterator is dereferenced next, so a missing entry has to end the test here; the
        // remaining languages are then not checked.
        ASSERT_NE(own, language.strings.end());
        EXPECT_EQ(translator.t("nav_aitools"), own->second);
        const bool spanish_or_english = language.code == "es" || language.code == "en";
        // Compared in both directions: the key must be present in Spanish and English and absent
        // elsewhere, so translating it into a third language fails this line.
        EXPECT_EQ(language.strings.contains("ai_title"), spanish_or_english);
        EXPECT_EQ(translator.t("ai_title"), language.code == "en" ? "AI Tools" : "Herramientas IA");
    }
}

TEST(Translator, TextThatIsNoKeyComesBackUnchanged) {
    struct Row {
        std::string text;
        Values values;
    };
    // Passing values changes nothing for an unknown key, and stray braces in a message come
    // through as they are.
    const Row rows[] = {
        {"no_such_key", {}},
        {"no_such_key", {{"count", 3LL}}},
        {"Failed to update yt-dlp", {}},
        {"ERROR: {weird} format } and { braces {}", {}},
    };
    const Translator translator("de");
    for (const auto& row : rows) {
        EXPECT_EQ(translator.t(row.text, row.values), row.text);
    }
}

TEST(Translator, FillsNamedPlaceholdersOnlyWhenEveryOneHasAValue) {
    struct Row {
        std::string_view key;
        Values values;
        std::string_view expected;
    };
    // Filling is all or nothing: with current = 3 but no total, "{current}" stays too. Values
    // without a placeholder are ignored, and an inserted value is not scanned again, so
    // "{YouTube}" keeps its braces.
    const Row rows[] = {
        {"pl_videos_found", {}, "{count} videos encontrados"},
        {"pl_videos_found", {{"count", 12LL}}, "12 videos encontrados"},
        {"pl_videos_found", {{"total", 12LL}}, "{count} videos encontrados"},
        {"pl_videos_found",
         {{"count", 12LL}, {"unused", std::string("x")}},
         "12 videos encontrados"},
        {"pl_downloading_n", {{"current", 3LL}, {"total", 7LL}}, "Descargando 3 de 7..."},
        {"pl_downloading_n", {{"current", 3LL}}, "Descargando {current} de {total}..."},
        {"platform_detected", {{"platform", std::string("{YouTube}")}}, "{YouTube} detectado"},
        {"no_updates",
         {{"version", std::string("1.2.0")}},
         "Ya tienes la última versión (v1.2.0)."},
        {"download", {{"count", 1LL}}, "Descargar"},
    };
    const Translator translator;
    for (const auto& row : rows) {
        EXPECT_EQ(translator.t(row.key, row.values), row.expected) << row.key;
    }
}

TEST(FillPlaceholders, ReturnsTheTemplateWholeWhenItCannotFill) {
    struct Row {
        std::string_view text, expected;
    };
    const Values values = {{"count", 5LL}, {"total", 9LL}};
    // A name used twice takes the same value both times. One unnamed, unknown or unclosed
    // placeholder, or a lone brace, leaves even the "{count}" beside it unfilled.
    const Row rows[] = {
        {"{count} of {total}", "5 of 9"},
        {"{count} and {count}", "5 and 5"},
        {"{count} of {}", "{count} of {}"},
        {"{count} of {0}", "{count} of {0}"},
        {"{count} of {missing}", "{count} of {missing}"},
        {"{count} { alone", "{count} { alone"},
        {"{count} } alone", "{count} } alone"},
        {"{count", "{count"},
        {"no placeholder", "no placeholder"},
        {"", ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(fill_placeholders(std::string(row.text), values), row.expected) << row.text;
    }
}

TEST(FillPlaceholders, WholeNumbersAreWrittenInPlainDigits) {
    struct Row {
        long long number;
        std::string_view expected;
    };
    // No digit grouping is allowed, so 1234567 must not become 1,234,567. The last number does not
    // fit in 32 bits and would show any narrowing on the way.
    const Row rows[] = {
        {0, "0"}, {7, "7"}, {1234567, "1234567"}, {-42, "-42"}, {9000000000LL, "9000000000"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(fill_placeholders("[{n}]", {{"n", row.number}}),
                  "[" + std::string(row.expected) + "]");
    }
}

}  // namespace
}  // namespace tarvelo::i18n
