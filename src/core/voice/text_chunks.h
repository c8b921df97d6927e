#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo::core::voice {

// The chunk limit of every text sent to the voice service, in characters.
inline constexpr std::size_t TTS_CHUNK_CHARS = 2000;

// Cuts a long UTF-8 text at sentence ends into chunks of at most `max_chars`
// characters (code points), for one request each. A text within the limit comes back
// unchanged as the only chunk. A longer one is cut after every ".", "!", "?", "。" and
// line feed, the white space after each cut is dropped, blank pieces are skipped, and
// the pieces are joined by one blank into trimmed chunks; a single piece longer than
// the limit stays whole. Blank text comes back unchanged. Never empty, never throws
// on any bytes (invalid UTF-8 passes through as it came).
std::vector<std::string> tts_split_text(std::string_view text,
                                        std::size_t max_chars = TTS_CHUNK_CHARS);

// `text` without the Unicode white space at either end (as Python's str.strip() sees
// it: blanks, line breaks, no-break and ideographic spaces, ...). Bytes that are not
// UTF-8 stay as they are.
std::string strip_white_space(std::string_view text);

}  // namespace tarvelo::core::voice
