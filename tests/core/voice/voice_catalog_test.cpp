#include "core/voice/voice_catalog.h"

#include <gtest/gtest.h>

#include <set>

namespace tarvelo::core::voice {
namespace {

// The two letters of a label's leading flag (two regional indicator symbols).
std::string flag_letters(const std::string& label) {
    std::string letters;
    for (std::size_t i = 0; i < 8; i += 4) {
        const auto byte = [&](std::size_t k) {
            return static_cast<unsigned char>(label.at(i + k));
        };
        if (byte(0) != 0xF0 || byte(1) != 0x9F || byte(2) != 0x87 || byte(3) < 0xA6 ||
            byte(3) > 0xBF) {
            return "";
        }
        letters += static_cast<char>('A' + (byte(3) - 0xA6));
    }
    return letters;
}

TEST(VoiceCatalog, HoldsEveryVoiceOnceUnderItsCountry) {
    const auto& catalog = TTS_VOICE_CATALOG();
    ASSERT_EQ(catalog.size(), 36u);
    std::set<std::string> country_labels;
    std::set<std::string> voice_labels;
    std::set<std::string> ids;
    std::size_t voices = 0;
    for (std::size_t i = 0; i < catalog.size(); ++i) {
        const auto& country = catalog[i];
        SCOPED_TRACE(country.label);
        EXPECT_TRUE(country_labels.insert(country.label).second);
        EXPECT_GE(country.voices.size(), 2u);
        EXPECT_LE(country.voices.size(), 10u);
        const std::string region = flag_letters(country.label);
        ASSERT_EQ(region.size(), 2u);
        EXPECT_EQ(country.label[8], ' ');
        for (const auto& voice : country.voices) {
            SCOPED_TRACE(voice.label);
            ++voices;
            EXPECT_TRUE(voice_labels.insert(voice.label).second);
            EXPECT_TRUE(ids.insert(voice.id).second);
            EXPECT_TRUE(voice.id.ends_with("Neural"));
            EXPECT_EQ(voice.label.find("Neural"), std::string::npos);
            EXPECT_EQ(voice.id.substr(2, 4), "-" + region + "-");
            EXPECT_EQ(voice.id.substr(0, 3) == "es-", i < 22);
        }
    }
    EXPECT_EQ(voices, 89u);
}

TEST(VoiceCatalog, TextsAreExactUtf8) {
    const auto& catalog = TTS_VOICE_CATALOG();
    EXPECT_EQ(catalog.front().label, "\xF0\x9F\x87\xAA\xF0\x9F\x87\xA8 Ecuador");
    EXPECT_EQ(catalog.front().voices.front().label, "Andrea (Mujer)");
    EXPECT_EQ(catalog[33].voices[0].label, "Svetlana (\xD0\x96)");  // Cyrillic Zhe
    EXPECT_EQ(catalog[34].voices[0].label, "Emel (Kad\xC4\xB1n)");  // dotless i
    EXPECT_EQ(catalog[19].voices[1].label, "\xC3\x81lvaro (Hombre)");
    EXPECT_EQ(catalog.back().label, "🇮🇳 India (Hindi)");
    EXPECT_EQ(catalog[22].voices.back().label, "Brian (Male)");
    EXPECT_EQ(TTS_SPEEDS(),
              (std::vector<std::string>{"-30%", "-15%", "+0%", "+15%", "+30%", "+50%"}));
}

TEST(VoiceCatalog, VoiceIdsFromLabels) {
    const auto* ecuador = find_tts_country("🇪🇨 Ecuador");
    const auto* united_states = find_tts_country("🇺🇸 United States");
    const auto* spanish_us = find_tts_country("🇺🇸 EE.UU. (Español)");
    const auto* brazil = find_tts_country("🇧🇷 Brasil");
    const auto* spain = find_tts_country("🇪🇸 España");
    ASSERT_TRUE(ecuador && united_states && spanish_us && brazil && spain);
    EXPECT_EQ(find_tts_country("Ecuador"), nullptr);
    EXPECT_EQ(find_tts_country(""), nullptr);

    struct Case {
        const std::vector<TtsVoice>* applied;
        const char* label;
        const char* id;
    };
    const Case cases[] = {
        {&ecuador->voices, "Andrea (Mujer)", "es-EC-AndreaNeural"},
        {&ecuador->voices, "Luis (Hombre)", "es-EC-LuisNeural"},
        {&united_states->voices, "Jenny (Female)", "en-US-JennyNeural"},
        {&spanish_us->voices, "Alonso (Hombre)", "es-US-AlonsoNeural"},
        {&brazil->voices, "Thalita (Mulher)", "pt-BR-ThalitaMultilingualNeural"},
        {&brazil->voices, "Antônio (Homem)", "pt-BR-AntonioNeural"},
        {&spain->voices, "Álvaro (Hombre)", "es-ES-AlvaroNeural"},
        // Not a label of the applied country.
        {&ecuador->voices, "en-GB-RyanNeural", "en-GB-RyanNeural"},
        {&ecuador->voices, "Jenny (Female)", "es-EC-AndreaNeural"},
        {&ecuador->voices, "", "es-EC-AndreaNeural"},
        {&ecuador->voices, "en-GB-Ryanneural", "es-EC-AndreaNeural"},
        // Before any country was applied.
        {nullptr, "es-EC-AndreaNeural", "es-EC-AndreaNeural"},
        {nullptr, "Andrea (Mujer)", "es-EC-AndreaNeural"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(tts_voice_id(c.label, c.applied), c.id);
    }
}

}  // namespace
}  // namespace tarvelo::core::voice
