#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvelo::support {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values
// past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The first `count` characters of valid UTF-8 `text` (all of it when shorter).
std::string_view first_characters(std::string_view text, std::size_t count);

// `bytes` as UTF-8 with each ill-formed part replaced by U+FFFD (one for each maximal
// invalid subsequence, as Python's errors="replace" does). Never throws on bad bytes.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace tarvelo::support
