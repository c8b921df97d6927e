#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarvelo::speech {

// The ids of the special tokens, found by their text in the vocabulary.
struct SpecialTokens {
    int eot = -1;
    int sot = -1;
    int translate = -1;
    int transcribe = -1;
    int startoflm = -1;
    int startofprev = -1;
    int nospeech = -1;  // "<|nospeech|>", or the older "<|nocaptions|>"
    int notimestamps = -1;
    int timestamp_begin = -1;  // "<|0.00|>"; the time stamps follow it in 0.02 s steps
};

// The language codes in the order of their tokens.
const std::vector<std::string>& language_codes();

// Decoding side of the byte-level BPE vocabulary: one token text per id, as the model's
// vocabulary file lists them.
class Tokenizer {
  public:
    // Throws ModelError when a special token is missing.
    explicit Tokenizer(std::vector<std::string> tokens);

    // The text of the ids below eot, their bytes joined and read as UTF-8 at once, each
    // invalid sequence shown as U+FFFD.
    std::string decode(std::span<const int> ids) const;

    const SpecialTokens& special() const { return _special; }
    int size() const { return static_cast<int>(_tokens.size()); }
    bool multilingual() const;
    // The token of a language code ("he" also finds "<|iw|>"), nullopt when absent.
    std::optional<int> language_token(std::string_view code) const;
    // The code of a language token ("iw" reads as "he"), "" when it is none.
    std::string language_code(int token) const;
    // Every language token present, in the vocabulary's order.
    std::vector<int> language_tokens() const;
    // The id of a token text, nullopt when absent.
    std::optional<int> find(std::string_view text) const;

  private:
    std::vector<std::string> _tokens;
    std::unordered_map<std::string, int> _ids;
    SpecialTokens _special;
};

// vocabulary.txt (one token a line) or vocabulary.json (an array) in the model folder.
// Throws ModelError.
std::vector<std::string> read_vocabulary(const std::filesystem::path& folder);

// Bytes as UTF-8 with each maximal invalid sequence replaced by U+FFFD.
std::string repair_utf8(std::string_view bytes);

}  // namespace tarvelo::speech
