#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo::core::voice {

// The most escaped UTF-8 text the service takes in one request.
inline constexpr std::size_t MAX_REQUEST_TEXT_BYTES = 4096;

// Typed text made safe as SSML element content: control characters the service
// fails on become blanks (tab, LF and CR stay), and &, < and > are escaped, so no
// text can add markup to the request. The result is always UTF-8: a surrogate pair
// written as two three-byte sequences becomes its character, and every other
// ill-formed part becomes U+FFFD.
std::string escape_for_ssml(std::string_view text);

// Escaped text cut into pieces of at most `limit` bytes, each sent on a connection
// of its own: at the last line break in the window, else at the last blank, else at
// the last character boundary, and never inside an entity. Pieces are trimmed of
// ASCII white space and empty ones are dropped, so blank text gives no piece.
std::vector<std::string> split_escaped_text(std::string_view escaped,
                                            std::size_t limit = MAX_REQUEST_TEXT_BYTES);

}  // namespace tarvelo::core::voice
