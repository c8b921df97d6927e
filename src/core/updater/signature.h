#pragma once

#include <string_view>

namespace tarvelo::core {

// Throws UpdateError with a sentence about the program's own key when it is empty or
// is not Base64 of 32 bytes, so no feed is fetched in vain.
void check_public_key(std::string_view public_key);

// Checks that `signature_text` (Base64 of an Ed25519 signature, blanks around it
// allowed) signs `feed` with the key `public_key` (Base64 of the raw 32-byte key).
// Throws UpdateError: with a sentence about the program's key when that is empty or
// malformed, else "La firma de version.json no es válida.".
void verify_feed_signature(std::string_view feed, std::string_view signature_text,
                           std::string_view public_key);

}  // namespace tarvelo::core
