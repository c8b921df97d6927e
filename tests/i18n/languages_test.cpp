/*
 * Checks the table of interface languages against key lists written out by hand and against the
 * Spanish and English texts. Small helpers turn a language into its set of keys, a text into its
 * placeholder names and a region into its flag, and the tests compare those sets in both
 * directions so that a failure lists the offending keys. Further tests look at each text for valid
 * UTF-8, matching placeholders, stray braces and closing dots. The last one reads chosen texts
 * through the translator, so the lookup is covered as well as the table. A key added to or removed
 * from a language has to be changed in the lists here too.
 */
#include "i18n/languages.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "i18n/translator.h"

namespace tarvelo::i18n {
namespace {

// The keys every language holds, then the ones only Spanish and English hold, each in screen
// order. Written out so that a missing, extra or misspelled key in a language file is caught.
// clang-format off
const std::vector<std::string> SHARED_KEYS = {
    "url_placeholder", "paste", "download", "downloading", "completed", "error", "format",
    "quality", "audio", "video", "settings", "language", "download_folder", "browse", "invalid_url",
    "unsupported", "download_complete", "open_folder", "open_file", "cancel", "close", "save",
    "about", "version", "check_updates", "fetching_info", "title", "duration", "size", "platform",
    "date", "status", "exit", "file", "help", "tools", "confirm_exit", "delete", "delete_confirm",
    "file_deleted", "installing_deps", "deps_installed", "deps_error", "starting_download",
    "info_skipped", "update_ytdlp", "updating_ytdlp", "ytdlp_updated", "ytdlp_update_error",
    "nav_converter", "nav_gif_creator", "nav_playlist", "nav_aitools", "conv_title",
    "conv_select_file", "conv_no_file", "conv_input_file", "conv_output_format", "conv_mode_video",
    "conv_mode_audio", "conv_mode_extract", "conv_resolution", "conv_bitrate", "conv_convert",
    "conv_converting", "conv_done", "conv_error", "conv_output_folder", "gif_title",
    "gif_select_video", "gif_no_file", "gif_start_time", "gif_end_time", "gif_fps", "gif_width",
    "gif_generate", "gif_generating", "gif_done", "gif_error", "gif_output_folder", "pl_title",
    "pl_fetch", "pl_fetching", "pl_videos_found", "pl_select_all", "pl_deselect_all",
    "pl_download_selected", "pl_downloading_n", "pl_done", "pl_no_videos", "pl_invalid_url",
    "pl_format", "pl_output_folder", "pl_stop", "pl_fetch_error",
};
// Keys that belong here must be absent from the other languages, whose tests accept exactly the
// shared list. Once a key is translated everywhere, it moves up to that list.
const std::vector<std::string> SPANISH_ENGLISH_ONLY_KEYS = {
    "resolution", "audio_quality", "audio_format", "retry_updating_ytdlp", "checking_updates",
    "no_updates", "update_check_error", "update_available", "update_now", "update_confirm",
    "update_downloading", "update_dev_mode", "update_error", "current_version", "nav_downloader",
    "nav_screen_recorder", "nav_audio_capture", "nav_webcam_capture", "nav_library",
    "welcome_title", "welcome_subtitle", "welcome_step1", "welcome_step2", "welcome_step3",
    "welcome_tools_note", "welcome_hide", "accept", "rec_quality", "rec_fps", "rec_audio",
    "rec_no_audio", "rec_click_to_start", "rec_recording", "rec_finishing", "rec_recent",
    "rec_none_yet", "rec_will_appear", "rec_device", "rec_codec", "rec_bitrate", "rec_video_device",
    "rec_audio_device", "rec_resolution", "rec_start_recording", "rec_stop_recording", "rec_saved",
    "rec_error", "rec_no_devices", "rec_detecting_devices", "rec_refresh_devices",
    "rec_ffmpeg_preparing", "rec_scan_failed", "rec_scan_timeout", "rec_view_log",
    "rec_log_not_found", "download_log_not_found", "history_save_failed", "platform_detected", "rec_open_folder",
    "rec_low", "rec_medium", "rec_high", "rec_preview_select_device", "rec_preview_unavailable",
    "rec_saved_no_sound", "rec_webcam_no_frames",
    "rec_choose_source", "rec_source_fullscreen", "rec_source_window", "rec_source_region",
    "rec_select_area", "rec_no_area_selected", "rec_no_window_selected", "rec_region_hint",
    "rec_change_folder", "rec_folder_changed", "rec_pause_recording", "rec_resume_recording",
    "rec_paused", "lib_title", "lib_empty", "lib_clear", "lib_clear_confirm", "lib_file_missing",
    "lib_untitled", "ai_title", "ai_tools_label", "ai_transcriber", "ai_transcriber_desc", "ai_tts",
    "ai_tts_desc", "ai_vt", "ai_vt_desc", "ai_telegram", "ai_telegram_desc", "ai_scheduler",
    "ai_scheduler_desc", "ai_trans_title", "ai_trans_select", "ai_trans_no_file", "ai_trans_model",
    "ai_trans_language", "ai_trans_format", "ai_trans_output", "ai_trans_start",
    "ai_trans_transcribing", "ai_trans_done", "ai_trans_error", "ai_trans_loading", "ai_tts_title",
    "ai_tts_text", "ai_tts_text_placeholder", "ai_tts_voice", "ai_tts_lang", "ai_tts_rate",
    "ai_tts_output", "ai_tts_generate", "ai_tts_generating", "ai_tts_done", "ai_tts_error",
    "ai_tts_no_text", "ai_vt_title", "ai_vt_mode", "ai_vt_mode_dictate", "ai_vt_mode_translate",
    "ai_vt_lang", "ai_vt_model", "ai_vt_mic", "ai_vt_voice", "ai_vt_gen_audio", "ai_vt_output",
    "ai_vt_record", "ai_vt_stop", "ai_vt_recording", "ai_vt_processing", "ai_vt_transcribing",
    "ai_vt_translating", "ai_vt_tts", "ai_vt_done", "ai_vt_error", "ai_vt_no_mic",
    "ai_vt_no_mics_found", "ai_vt_no_speech", "ai_vt_result", "ai_vt_copy", "ai_vt_copied",
    "ai_model_downloading", "ai_vt_tts_timeout", "ai_vt_record_failed", "ai_no_output_folder",
    "ai_tg_title", "ai_tg_token", "ai_tg_chat_id", "ai_tg_status", "ai_tg_stopped", "ai_tg_running",
    "ai_tg_start", "ai_tg_stop", "ai_tg_save", "ai_tg_saved", "ai_tg_no_token", "ai_tg_starting",
    "ai_tg_no_chat_id",     "ai_tg_connected", "ai_tg_help", "ai_tg_log", "ai_sched_title", "ai_sched_url", "ai_sched_date",
    "ai_sched_time", "ai_sched_repeat", "ai_sched_format", "ai_sched_output", "ai_sched_add",
    "ai_sched_clear", "ai_sched_queue", "ai_sched_empty", "ai_sched_added", "ai_sched_no_url",
    "ai_sched_bad_date", "ai_sched_bad_time",
};
// clang-format on

std::set<std::string> all_keys() {
    // A set drops repeats, so a key written twice, in one list or across both, makes the result
    // smaller than the two lists together. The test of the count relies on this.
    std::set<std::string> keys(SHARED_KEYS.begin(), SHARED_KEYS.end());
    keys.insert(SPANISH_ENGLISH_ONLY_KEYS.begin(), SPANISH_ENGLISH_ONLY_KEYS.end());
    return keys;
}

// Keeps the keys and drops the texts. The result is sorted, as difference() needs.
std::set<std::string> keys_of(const Language& language) {
    std::set<std::string> keys;
    for (const auto& [key, text] : language.strings) {
        keys.insert(key);
    }
    return keys;
}

// Gives what a holds and b lacks: {x, y, z} against {y} leaves x and z. It says nothing about
// extra entries in b, so a test for equality calls it twice with the arguments swapped.
std::vector<std::string> difference(const std::set<std::string>& a,
                                    const std::set<std::string>& b) {
    std::vector<std::string> out;
    // std::set_difference needs both ranges sorted in the same order, which the sets guarantee.
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

// The names between braces, in order of appearance, duplicates kept.
std::vector<std::string> placeholder_names(std::string_view text) {
    // In "v{version}." the braces stand at 1 and 9, so the name starts at 2 and is 9 - 1 - 1 = 7
    // characters long: "version".
    std::vector<std::string> names;
    // The search goes on just after the opening brace, not after the closing one. A brace inside a
    // name is therefore seen again: "{a{b}" yields "a{b" and then "b", and the first of these
    // fails the check on a name's characters.
    for (std::size_t open = text.find('{'); open != std::string_view::npos;
         open = text.find('{', open + 1)) {
        const std::size_t close = text.find('}', open);
        // Without a closing brace after this point no later name can be complete either. The names
        // found so far are returned, and the open brace stays in the text for the test that fills
        // it.
        if (close == std::string_view::npos) {
            break;
        }
        // An empty pair of braces gives an empty name, which is kept so that a test can report it.
        names.emplace_back(text.substr(open + 1, close - open - 1));
    }
    return names;
}

// Order and repeats are dropped because a translation may move a placeholder within the sentence
// or use it twice.
std::set<std::string> placeholder_set(std::string_view text) {
    // The names are held in a variable because both iterators must come from the same vector; two
    // calls would give iterators into two different ones.
    const auto names = placeholder_names(text);
    return {names.begin(), names.end()};
}

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text) {
    // Reads one character per round: the lead byte tells the length, the following bytes add six
    // bits each, and the finished code is then checked for its range. An empty text is valid.
    std::size_t i = 0;
    while (i < text.size()) {
        // Where char is signed, a byte from 0x80 up would be negative and pass for ASCII in the
        // comparison below. The cast prevents that.
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            // A two-byte lead has five bits of its own. For é, bytes C3 A9, it gives 3, and the
            // next byte makes it 3 * 64 + 0x29 = 0xE9.
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
        } else {
            // Reached by a continuation byte that has no lead, 0x80 to 0xBF, and by lead bytes
            // from 0xF8 up.
            return false;
        }
        // Checked before the following bytes are read, so text[i + k] stays inside the text when
        // the last character is cut short.
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            // Each following byte must have the form 10xxxxxx. Otherwise the character ended early
            // and a new one has begun.
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        // The lowest code that needs a given number of bytes, indexed by that number. Entries 0
        // and 1 only fill the places, since a length of 2 to 4 gets here.
        constexpr std::uint32_t SHORTEST[] = {0, 0, 0x80, 0x800, 0x10000};
        // The bit patterns alone would let three kinds of bad code through. C0 80 decodes to 0,
        // below 0x80, and is too long a form. ED A0 80 decodes to 0xD800, a surrogate. F4 90 80 80
        // decodes to 0x110000, above the last code.
        if (code < SHORTEST[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        // Steps over the whole character, so the next round starts on a lead byte again.
        i += length;
    }
    return true;
}

// The flag emoji of a two-letter region: one regional indicator (U+1F1E6 + letter) per letter.
std::string flag_of(std::string_view region) {
    // Expects capital letters A to Z; another character would give a code outside the regional
    // indicators. An empty region gives an empty flag.
    std::string flag;
    for (const char letter : region) {
        // For "ES", E is 4 places after A and gives U+1F1EA, and S is 18 places after and gives
        // U+1F1F8. Shown side by side the two form one flag.
        const std::uint32_t code = 0x1F1E6 + static_cast<std::uint32_t>(letter - 'A');
        // These codes lie above 0xFFFF, so the four-byte form is right for each letter. U+1F1EA
        // becomes F0 9F 87 AA.
        flag += static_cast<char>(0xF0 | (code >> 18));
        flag += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        flag += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        flag += static_cast<char>(0x80 | (code & 0x3F));
    }
    return flag;
}

// Guards the lists themselves. The 95 shared keys leave 181 for the second list, and a key pasted
// twice or lost in an edit changes one of the counts.
TEST(LanguageTable, TheKeyListsOfThisTestHold276DistinctKeys) {
    EXPECT_EQ(SHARED_KEYS.size(), 95u);
    EXPECT_EQ(all_keys().size(), 276u);
}

// Fixes the order of the table as well as its contents, since each row is compared with the entry
// at the same position. A new language needs a row here, at its place in the table.
TEST(LanguageTable, OrderNamesAndFlags) {
    struct Row {
        std::string_view code, name, region;
    };
    const Row rows[] = {
        {"es", "Español", "ES"},  {"en", "English", "US"},          {"pt", "Português", "BR"},
        {"fr", "Français", "FR"}, {"de", "Deutsch", "DE"},          {"it", "Italiano", "IT"},
        {"ja", "日本語", "JP"},   {"ko", "한국어", "KR"},           {"zh", "中文", "CN"},
        {"ar", "العربية", "SA"},  {"ru", "Русский", "RU"},          {"tr", "Türkçe", "TR"},
        {"hi", "हिन्दी", "IN"},    {"id", "Bahasa Indonesia", "ID"}, {"nl", "Nederlands", "NL"},
        {"pl", "Polski", "PL"},
    };
    const auto& table = LANGUAGES();
    // An assertion rather than an expectation, because the loop below uses the table's index on
    // the rows and would run past their end if the table were longer.
    ASSERT_EQ(table.size(), std::size(rows));
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(rows[i].code);
        EXPECT_EQ(table[i].code, rows[i].code);
        EXPECT_EQ(table[i].name, rows[i].name);
        // The flag is worked out from the region instead of being typed as an emoji, so the two
        // invisible halves of a wrong flag cannot slip by the eye.
        EXPECT_EQ(table[i].flag, flag_of(rows[i].region));
        // Compares addresses, not contents: the lookup has to return the entry of the table
        // itself, not a copy of it.
        EXPECT_EQ(find_language(rows[i].code), &table[i]);
    }
    EXPECT_EQ(DEFAULT_LANG, "es");
}

// No trimming, no change of case and no falling back from "es-ES" to "es": whatever is not exactly
// a code gives null, so a caller has to test the result.
TEST(LanguageTable, FindLanguageComparesCodesExactly) {
    for (const std::string_view code : {"ES", "es-ES", "", "xx", " es"}) {
        EXPECT_EQ(find_language(code), nullptr) << '"' << code << '"';
    }
}

TEST(LanguageTable, SpanishAndEnglishHoldEveryKey) {
    for (const std::string_view code : {"es", "en"}) {
        SCOPED_TRACE(code);
        // The lookup's result is used without a test for null, which relies on both codes being in
        // the table; the order test checks that they are.
        const auto keys = keys_of(*find_language(code));
        // Comparing with an empty list, rather than asking whether the difference is empty, makes
        // a failure print the keys themselves. The second call, with the arguments swapped, finds
        // keys that the lists do not know.
        EXPECT_EQ(difference(all_keys(), keys), std::vector<std::string>{}) << "missing";
        EXPECT_EQ(difference(keys, all_keys()), std::vector<std::string>{}) << "unexpected";
    }
}

// A partly translated key fails here. A text that is ready in a few languages only has to wait, or
// go into all of them together with the shared list.
TEST(LanguageTable, EveryOtherLanguageHoldsExactlyTheSharedKeys) {
    const std::set<std::string> shared(SHARED_KEYS.begin(), SHARED_KEYS.end());
    for (const auto& language : LANGUAGES()) {
        // These two hold the longer set and have their own test above.
        if (language.code == "es" || language.code == "en") {
            continue;
        }
        SCOPED_TRACE(language.code);
        const auto keys = keys_of(language);
        EXPECT_EQ(difference(shared, keys), std::vector<std::string>{}) << "missing";
        EXPECT_EQ(difference(keys, shared), std::vector<std::string>{}) << "unexpected";
    }
}

// Compares the languages with one another and not with the written lists, so it keeps its meaning
// even while the lists are out of date.
TEST(LanguageTable, NoLanguageHoldsAKeySpanishLacks) {
    const auto spanish = keys_of(*find_language("es"));
    for (const auto& language : LANGUAGES()) {
        EXPECT_EQ(difference(keys_of(language), spanish), std::vector<std::string>{})
            << language.code;
    }
}

TEST(LanguageTable, EveryTextIsNonEmptyValidUtf8) {
    for (const auto& language : LANGUAGES()) {
        // The name is checked apart from the texts because it is a field of the language and not
        // one of its strings.
        EXPECT_TRUE(is_valid_utf8(language.name)) << language.code;
        for (const auto& [key, text] : language.strings) {
            EXPECT_FALSE(text.empty()) << language.code << ' ' << key;
            EXPECT_TRUE(is_valid_utf8(text)) << language.code << ' ' << key;
        }
    }
}

// Spanish is the reference. A name that is misspelled or translated in one language would not be
// filled there, and the user would see the braces.
TEST(LanguageTable, PlaceholderNamesAgreeAcrossLanguages) {
    const Language& spanish = *find_language("es");
    for (const auto& language : LANGUAGES()) {
        for (const auto& [key, text] : language.strings) {
            const auto reference = spanish.strings.find(key);
            // A key that Spanish lacks has nothing to be compared with. It is passed over here and
            // reported by the test for such keys.
            if (reference != spanish.strings.end()) {
                EXPECT_EQ(placeholder_set(text), placeholder_set(reference->second))
                    << language.code << ' ' << key << ": " << text;
            }
        }
    }
}

// Fills each text with exactly the names found in it. A brace that is left belongs to no complete
// placeholder, such as one that was opened and not closed.
TEST(LanguageTable, FillingEveryPlaceholderLeavesNoBrace) {
    for (const auto& language : LANGUAGES()) {
        for (const auto& [key, text] : language.strings) {
            Values values;
            for (const auto& name : placeholder_names(text)) {
                EXPECT_FALSE(name.empty()) << language.code << ' ' << key;
                // Names are limited to small letters and underscores, so a space, a capital or a
                // nested brace inside a placeholder is caught even when all languages agree on it.
                EXPECT_TRUE(std::all_of(name.begin(), name.end(),
                                        [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; }))
                    << language.code << ' ' << key << ": {" << name << '}';
                // The value has no brace of its own, so one found in the filled text must come
                // from the text. A name that occurs twice is added twice with the same value.
                values.emplace_back(name, std::string("7"));
            }
            const std::string filled = fill_placeholders(text, values);
            EXPECT_TRUE(filled.find_first_of("{}") == std::string::npos)
                << language.code << ' ' << key << ": " << filled;
        }
    }
}

// Running states end in three full stops in Spanish, English and every translation alike.
TEST(LanguageTable, RunningStatesKeepTheirEllipsisInEveryLanguage) {
    // English decides which keys are running states: "Starting download..." ends in dots, so
    // starting_download has to end in them in each language that holds the key.
    const Language& english = *find_language("en");
    for (const auto& language : LANGUAGES()) {
        for (const auto& [key, text] : language.strings) {
            const auto reference = english.strings.find(key);
            if (reference != english.strings.end() && reference->second.ends_with("...")) {
                // Three ASCII dots are asked for. The single ellipsis character looks much the
                // same on screen but does not pass.
                EXPECT_TRUE(text.ends_with("...")) << language.code << ' ' << key << ": " << text;
            }
        }
    }
}

// Holds a few texts to their exact wording, line breaks and symbols included. Changing one of them
// in a language file means changing it here as well.
TEST(LanguageTable, TextsThatEnginesAndScreensRelyOn) {
    struct Row {
        std::string_view key, spanish, english;
    };
    // Placeholders such as {version} and {time} stand unfilled in the expected texts, because the
    // texts are asked for without values and come back as they are stored.
    const Row rows[] = {
        {"starting_download", "Iniciando descarga...", "Starting download..."},
        {"retry_updating_ytdlp",
         "La plataforma cambio algo: actualizando yt-dlp y reintentando la descarga...",
         "The platform changed something: updating yt-dlp and retrying the download..."},
        {"completed", "Completado", "Completed"},
        {"updating_ytdlp", "Actualizando yt-dlp...", "Updating yt-dlp..."},
        {"ytdlp_updated", "yt-dlp actualizado correctamente.", "yt-dlp updated successfully."},
        {"update_confirm",
         "Hay una nueva versión disponible: v{version}.\n\n¿Deseas descargarla e instalarla "
         "ahora? El programa se cerrará y se reiniciará solo cuando termine.",
         "A new version is available: v{version}.\n\nDo you want to download and install it "
         "now? The app will close and restart on its own when done."},
        {"ai_tg_help",
         "Comandos disponibles:\n/download <URL> — Descargar video\n/status — Estado actual\n"
         "/list — Últimas descargas\n/help — Mostrar ayuda",
         "Available commands:\n/download <URL> — Download video\n/status — Current status\n"
         "/list — Recent downloads\n/help — Show help"},
        {"ai_vt_recording", "Grabando... {time} — pulsa Detener al terminar",
         "Recording... {time} — press Stop when done"},
        {"ai_vt_stop", "⏹ Detener", "⏹ Stop"},
    };
    // Goes through a translator for each language instead of reading the table, so the choice of
    // language and the lookup of the key are tested along with the wording.
    for (const auto& row : rows) {
        EXPECT_EQ(Translator("es").t(row.key), row.spanish);
        EXPECT_EQ(Translator("en").t(row.key), row.english);
    }
}

}  // namespace
}  // namespace tarvelo::i18n
