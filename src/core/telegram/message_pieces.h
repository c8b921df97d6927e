#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo::core {

// The most a Bot API message may hold, in UTF-16 code units.
inline constexpr std::size_t MESSAGE_LIMIT = 4096;

// `text` (UTF-8) as messages of at most `limit` UTF-16 code units each. Pieces end at
// line ends, whose line break is dropped; a single line longer than the limit is cut
// between characters, never inside one. A text within the limit is the only piece.
// Pieces of nothing but line breaks are left out.
std::vector<std::string> message_pieces(std::string_view text, std::size_t limit = MESSAGE_LIMIT);

}  // namespace tarvelo::core
