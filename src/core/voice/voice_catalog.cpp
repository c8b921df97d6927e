#include "core/voice/voice_catalog.h"

namespace tarvelo::core::voice {

const std::vector<TtsCountry>& TTS_VOICE_CATALOG() {
    static const std::vector<TtsCountry> catalog = {
        {"🇪🇨 Ecuador",
         {
             {"Andrea (Mujer)", "es-EC-AndreaNeural"},
             {"Luis (Hombre)", "es-EC-LuisNeural"},
         }},
        {"🇵🇪 Perú",
         {
             {"Camila (Mujer)", "es-PE-CamilaNeural"},
             {"Alex (Hombre)", "es-PE-AlexNeural"},
         }},
        {"🇨🇴 Colombia",
         {
             {"Salomé (Mujer)", "es-CO-SalomeNeural"},
             {"Gonzalo (Hombre)", "es-CO-GonzaloNeural"},
         }},
        {"🇲🇽 México",
         {
             {"Dalia (Mujer)", "es-MX-DaliaNeural"},
             {"Jorge (Hombre)", "es-MX-JorgeNeural"},
         }},
        {"🇦🇷 Argentina",
         {
             {"Elena (Mujer)", "es-AR-ElenaNeural"},
             {"Tomás (Hombre)", "es-AR-TomasNeural"},
         }},
        {"🇨🇱 Chile",
         {
             {"Catalina (Mujer)", "es-CL-CatalinaNeural"},
             {"Lorenzo (Hombre)", "es-CL-LorenzoNeural"},
         }},
        {"🇻🇪 Venezuela",
         {
             {"Paola (Mujer)", "es-VE-PaolaNeural"},
             {"Sebastián (Hombre)", "es-VE-SebastianNeural"},
         }},
        {"🇨🇺 Cuba",
         {
             {"Belkys (Mujer)", "es-CU-BelkysNeural"},
             {"Manuel (Hombre)", "es-CU-ManuelNeural"},
         }},
        {"🇩🇴 Rep. Dominicana",
         {
             {"Ramona (Mujer)", "es-DO-RamonaNeural"},
             {"Emilio (Hombre)", "es-DO-EmilioNeural"},
         }},
        {"🇬🇹 Guatemala",
         {
             {"Marta (Mujer)", "es-GT-MartaNeural"},
             {"Andrés (Hombre)", "es-GT-AndresNeural"},
         }},
        {"🇭🇳 Honduras",
         {
             {"Karla (Mujer)", "es-HN-KarlaNeural"},
             {"Carlos (Hombre)", "es-HN-CarlosNeural"},
         }},
        {"🇸🇻 El Salvador",
         {
             {"Lorena (Mujer)", "es-SV-LorenaNeural"},
             {"Rodrigo (Hombre)", "es-SV-RodrigoNeural"},
         }},
        {"🇨🇷 Costa Rica",
         {
             {"María (Mujer)", "es-CR-MariaNeural"},
             {"Juan (Hombre)", "es-CR-JuanNeural"},
         }},
        {"🇵🇦 Panamá",
         {
             {"Margarita (Mujer)", "es-PA-MargaritaNeural"},
             {"Roberto (Hombre)", "es-PA-RobertoNeural"},
         }},
        {"🇵🇾 Paraguay",
         {
             {"Tania (Mujer)", "es-PY-TaniaNeural"},
             {"Mario (Hombre)", "es-PY-MarioNeural"},
         }},
        {"🇺🇾 Uruguay",
         {
             {"Valentina (Mujer)", "es-UY-ValentinaNeural"},
             {"Mateo (Hombre)", "es-UY-MateoNeural"},
         }},
        {"🇧🇴 Bolivia",
         {
             {"Sofía (Mujer)", "es-BO-SofiaNeural"},
             {"Marcelo (Hombre)", "es-BO-MarceloNeural"},
         }},
        {"🇳🇮 Nicaragua",
         {
             {"Yolanda (Mujer)", "es-NI-YolandaNeural"},
             {"Federico (Hombre)", "es-NI-FedericoNeural"},
         }},
        {"🇵🇷 Puerto Rico",
         {
             {"Karina (Mujer)", "es-PR-KarinaNeural"},
             {"Víctor (Hombre)", "es-PR-VictorNeural"},
         }},
        {"🇪🇸 España",
         {
             {"Elvira (Mujer)", "es-ES-ElviraNeural"},
             {"Álvaro (Hombre)", "es-ES-AlvaroNeural"},
         }},
        {"🇺🇸 EE.UU. (Español)",
         {
             {"Paloma (Mujer)", "es-US-PalomaNeural"},
             {"Alonso (Hombre)", "es-US-AlonsoNeural"},
         }},
        {"🇬🇶 Guinea Ecuatorial",
         {
             {"Teresa (Mujer)", "es-GQ-TeresaNeural"},
             {"Javier (Hombre)", "es-GQ-JavierNeural"},
         }},
        {"🇺🇸 United States",
         {
             {"Jenny (Female)", "en-US-JennyNeural"},
             {"Aria (Female)", "en-US-AriaNeural"},
             {"Guy (Male)", "en-US-GuyNeural"},
             {"Christopher (Male)", "en-US-ChristopherNeural"},
             {"Michelle (Female)", "en-US-MichelleNeural"},
             {"Eric (Male)", "en-US-EricNeural"},
             {"Ava (Female)", "en-US-AvaNeural"},
             {"Andrew (Male)", "en-US-AndrewNeural"},
             {"Emma (Female)", "en-US-EmmaNeural"},
             {"Brian (Male)", "en-US-BrianNeural"},
         }},
        {"🇬🇧 United Kingdom",
         {
             {"Sonia (Female)", "en-GB-SoniaNeural"},
             {"Ryan (Male)", "en-GB-RyanNeural"},
             {"Libby (Female)", "en-GB-LibbyNeural"},
             {"Maisie (Female)", "en-GB-MaisieNeural"},
             {"Thomas (Male)", "en-GB-ThomasNeural"},
         }},
        {"🇧🇷 Brasil",
         {
             {"Francisca (Mulher)", "pt-BR-FranciscaNeural"},
             {"Antônio (Homem)", "pt-BR-AntonioNeural"},
             {"Thalita (Mulher)", "pt-BR-ThalitaMultilingualNeural"},
         }},
        {"🇵🇹 Portugal",
         {
             {"Raquel (Mulher)", "pt-PT-RaquelNeural"},
             {"Duarte (Homem)", "pt-PT-DuarteNeural"},
         }},
        {"🇫🇷 France",
         {
             {"Denise (Femme)", "fr-FR-DeniseNeural"},
             {"Henri (Homme)", "fr-FR-HenriNeural"},
             {"Eloise (Femme)", "fr-FR-EloiseNeural"},
         }},
        {"🇩🇪 Alemania",
         {
             {"Katja (Frau)", "de-DE-KatjaNeural"},
             {"Conrad (Mann)", "de-DE-ConradNeural"},
             {"Amala (Frau)", "de-DE-AmalaNeural"},
         }},
        {"🇮🇹 Italia",
         {
             {"Elsa (Donna)", "it-IT-ElsaNeural"},
             {"Diego (Uomo)", "it-IT-DiegoNeural"},
             {"Isabella (Donna)", "it-IT-IsabellaNeural"},
         }},
        {"🇯🇵 Japón",
         {
             {"Nanami (女性)", "ja-JP-NanamiNeural"},
             {"Keita (男性)", "ja-JP-KeitaNeural"},
         }},
        {"🇰🇷 Corea del Sur",
         {
             {"SunHi (여성)", "ko-KR-SunHiNeural"},
             {"InJoon (남성)", "ko-KR-InJoonNeural"},
         }},
        {"🇨🇳 China",
         {
             {"Xiaoxiao (女)", "zh-CN-XiaoxiaoNeural"},
             {"Yunxi (男)", "zh-CN-YunxiNeural"},
             {"Xiaoyi (女)", "zh-CN-XiaoyiNeural"},
             {"Yunjian (男)", "zh-CN-YunjianNeural"},
         }},
        {"🇸🇦 Arabia Saudita",
         {
             {"Zariyah (أنثى)", "ar-SA-ZariyahNeural"},
             {"Hamed (ذكر)", "ar-SA-HamedNeural"},
         }},
        {"🇷🇺 Rusia",
         {
             {"Svetlana (Ж)", "ru-RU-SvetlanaNeural"},
             {"Dmitry (М)", "ru-RU-DmitryNeural"},
         }},
        {"🇹🇷 Turquía",
         {
             {"Emel (Kadın)", "tr-TR-EmelNeural"},
             {"Ahmet (Erkek)", "tr-TR-AhmetNeural"},
         }},
        {"🇮🇳 India (Hindi)",
         {
             {"Swara (महिला)", "hi-IN-SwaraNeural"},
             {"Madhur (पुरुष)", "hi-IN-MadhurNeural"},
         }},
    };
    return catalog;
}

const std::vector<std::string>& TTS_SPEEDS() {
    static const std::vector<std::string> speeds = {"-30%", "-15%", "+0%", "+15%", "+30%", "+50%"};
    return speeds;
}

const TtsCountry* find_tts_country(std::string_view label) {
    for (const auto& country : TTS_VOICE_CATALOG()) {
        if (country.label == label) {
            return &country;
        }
    }
    return nullptr;
}

std::string tts_voice_id(std::string_view label, const std::vector<TtsVoice>* applied_voices) {
    if (applied_voices) {
        for (const auto& voice : *applied_voices) {
            if (voice.label == label) {
                return voice.id;
            }
        }
    }
    if (label.find("Neural") != std::string_view::npos) {
        return std::string(label);
    }
    return std::string(DEFAULT_TTS_VOICE_ID);
}

}  // namespace tarvelo::core::voice
