#pragma once

#include <cstddef>
#include <string_view>

namespace tarvelo::core {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values
// past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The first `count` characters of valid UTF-8 `text` (all of it when shorter).
std::string_view first_characters(std::string_view text, std::size_t count);

}  // namespace tarvelo::core
