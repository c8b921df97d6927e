#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvelo::support {

// The bytes of standard Base64 text (RFC 4648 alphabet, '=' padding to a multiple of
// four characters); nullopt for anything else, white space included.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace tarvelo::support
