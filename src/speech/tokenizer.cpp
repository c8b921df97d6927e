/*
 * Turns token ids back into text and finds special tokens by their text. A token's place in the
 * list from read_vocabulary is its id; the Tokenizer constructor builds the reverse map and looks
 * up the special ids once, so a vocabulary that lacks one fails there and not while decoding.
 * decode turns the characters of each token back into bytes, joins them and passes the result
 * through repair_utf8. The language queries build a token text from a code and look it up with
 * find.
 */
#include "speech/tokenizer.h"

#include <nlohmann/json.hpp>

#include <array>
#include <fstream>
#include <sstream>

#include "speech/errors.h"

namespace tarvelo::speech {
namespace {

// GPT-2's byte-level alphabet: printable bytes stand for themselves, the other 68
// map in order to U+0100 and up. Indexed by code point, the byte it stands for.
const std::unordered_map<char32_t, unsigned char>& byte_of_character() {
    static const auto table = [] {
        std::unordered_map<char32_t, unsigned char> map;
        char32_t extra = 0;
        for (int b = 0; b < 256; ++b) {
            const bool printable =
                (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
            // extra moves on only for bytes that are not printable, so the loop's order fixes the
            // mapping. Bytes 0 to 32 are the first 33 of these, so the space, 0x20, gets U+0120.
            map[printable ? char32_t(b) : 0x100 + extra++] = static_cast<unsigned char>(b);
        }
        return map;
    }();
    return table;
}

// The code points of a valid UTF-8 token text (vocabulary files are valid UTF-8).
std::u32string code_points(std::string_view text) {
    std::u32string points;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The shifted mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. C4 A0 gives 4, then 4 << 6 | 0x20 = 0x120, the character for a space.
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length && i + k < text.size(); ++k) {
            point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        points.push_back(point);
        i += length;
    }
    return points;
}

int required(const std::unordered_map<std::string, int>& ids, std::string_view text,
             std::string_view other = {}) {
    for (const auto name : {text, other}) {
        // The empty default of `other` is skipped, as a blank vocabulary line would otherwise
        // match it.
        if (const auto found = ids.find(std::string(name)); !name.empty() && found != ids.end()) {
            return found->second;
        }
    }
    throw ModelError("The speech model's vocabulary lacks " + std::string(text) + ".");
}

}  // namespace

const std::vector<std::string>& language_codes() {
    static const std::vector<std::string> codes = [] {
        // Each literal but the last ends in a space; without it the codes on either side of a line
        // break would join into one, such as "huta".
        std::istringstream in(
            "en zh de es ru ko fr ja pt tr pl ca nl ar sv it id hi fi vi he uk el ms cs ro da hu "
            "ta no th ur hr bg lt la mi ml cy sk te fa lv bn sr az sl kn et mk br eu is hy ne mn "
            "bs kk sq sw gl mr pa si km sn yo so af oc ka be tg sd gu am yi lo uz fo ht ps tk nn "
            "mt sa lb my bo tl mg as tt haw ln ha ba jw su yue");
        std::vector<std::string> list;
        for (std::string code; in >> code;) {
            list.push_back(code);
        }
        return list;
    }();
    return codes;
}

std::string repair_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char lead = byte(i);
        int length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // Only the second byte has these tighter bounds: after E0 a lower one would be an
            // overlong form, after ED a higher one a surrogate.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        }
        // The longest prefix of a valid sequence is replaced as one.
        std::size_t taken = 1;
        bool valid = length > 0;
        for (int k = 1; valid && k < length; ++k) {
            // For E2 82 41, 82 fits and 41 does not, so taken is 2: one U+FFFD replaces E2 82, and
            // the 41 is read again as "A". A byte that cannot lead has length 0 and is replaced
            // alone.
            const bool ok = i + k < bytes.size() && byte(i + k) >= (k == 1 ? low : 0x80) &&
                            byte(i + k) <= (k == 1 ? high : 0xBF);
            if (!ok) {
                valid = false;
                break;
            }
            ++taken;
        }
        if (valid) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            i += taken;
        }
    }
    return out;
}

Tokenizer::Tokenizer(std::vector<std::string> tokens) : _tokens(std::move(tokens)) {
    for (std::size_t id = 0; id < _tokens.size(); ++id) {
        // emplace keeps the first entry, so a text listed twice is found under its lowest id.
        _ids.emplace(_tokens[id], static_cast<int>(id));
    }
    _special.eot = required(_ids, "<|endoftext|>");
    _special.sot = required(_ids, "<|startoftranscript|>");
    _special.translate = required(_ids, "<|translate|>");
    _special.transcribe = required(_ids, "<|transcribe|>");
    _special.startoflm = required(_ids, "<|startoflm|>");
    _special.startofprev = required(_ids, "<|startofprev|>");
    _special.nospeech = required(_ids, "<|nospeech|>", "<|nocaptions|>");
    _special.notimestamps = required(_ids, "<|notimestamps|>");
    _special.timestamp_begin = required(_ids, "<|0.00|>");
    // The last stamp needed is 1500 × 0.02 s = 30.00 s. Only the number of tokens is checked here,
    // not the texts of the stamps.
    if (_special.timestamp_begin + 1500 >= size()) {
        throw ModelError("The speech model's vocabulary lacks time stamps.");
    }
}

std::string Tokenizer::decode(std::span<const int> ids) const {
    const auto& bytes = byte_of_character();
    std::string raw;
    for (const int id : ids) {
        // Special tokens and time stamps numbered from eot up add no text. As eot is itself a
        // valid id, this also keeps the index below in range.
        if (id < 0 || id >= _special.eot) {
            continue;
        }
        for (const char32_t point : code_points(_tokens[id])) {
            if (const auto found = bytes.find(point); found != bytes.end()) {
                raw += static_cast<char>(found->second);
            }
        }
    }
    // The repair waits until all bytes are joined, because one character's bytes may be split
    // between two tokens.
    return repair_utf8(raw);
}

bool Tokenizer::multilingual() const {
    // The English-only models have 51864 tokens; toy vocabularies are far smaller.
    return (size() < 50000 || size() >= 51865) && !language_tokens().empty();
}

std::optional<int> Tokenizer::language_token(std::string_view code) const {
    if (auto id = find("<|" + std::string(code) + "|>")) {
        return id;
    }
    if (code == "he") {
        return find("<|iw|>");
    }
    return std::nullopt;
}

std::string Tokenizer::language_code(int token) const {
    for (const auto& code : language_codes()) {
        // An absent token gives nullopt, which equals no id. "iw" is not in the list, so its token
        // is matched through the fallback for "he".
        if (language_token(code) == token) {
            return code;
        }
    }
    return "";
}

std::vector<int> Tokenizer::language_tokens() const {
    std::vector<int> ids;
    for (const auto& code : language_codes()) {
        if (const auto id = language_token(code)) {
            ids.push_back(*id);
        }
    }
    return ids;
}

std::optional<int> Tokenizer::find(std::string_view text) const {
    const auto found = _ids.find(std::string(text));
    return found == _ids.end() ? std::nullopt : std::optional<int>(found->second);
}

std::vector<std::string> read_vocabulary(const std::filesystem::path& folder) {
    std::vector<std::string> tokens;
    if (std::ifstream text(folder / "vocabulary.txt"); text) {
        for (std::string line; std::getline(text, line);) {
            // getline removes only the line feed, so files with CRLF endings need this. Empty
            // lines are still added, since leaving one out would shift every later id.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            tokens.push_back(line);
        }
    } else if (std::ifstream json(folder / "vocabulary.json"); json) {
        // With exceptions off, malformed JSON gives a discarded value, which is not an array and
        // so ends in the same ModelError.
        const auto list = nlohmann::json::parse(json, nullptr, false);
        if (!list.is_array()) {
            throw ModelError("The speech model's vocabulary.json is damaged.");
        }
        for (const auto& token : list) {
            if (!token.is_string()) {
                throw ModelError("The speech model's vocabulary.json is damaged.");
            }
            tokens.push_back(token.get<std::string>());
        }
    } else {
        throw ModelError("The speech model folder has no vocabulary.");
    }
    return tokens;
}

}  // namespace tarvelo::speech
