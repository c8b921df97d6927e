/*
 * Checks an Ed25519 signature over the feed's exact bytes with OpenSSL. Both entry points go
 * through load_key, one of them only for its exceptions, and the key is loaded before the
 * signature is looked at, so a broken key of the program is not reported as a bad signature. Key
 * and signature texts lose the blanks around them; the feed is passed on untouched, since one
 * changed byte would break the match.
 */
#include "core/updater/signature.h"

#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <string>

#include "core/fetch/channels.h"
#include "core/updater/options.h"
#include "support/base64.h"
#include "support/text.h"

namespace tarvelo::core {
namespace {

// Sizes after decoding; in padded Base64 they are 44 and 88 characters.
constexpr std::size_t KEY_BYTES = 32;
constexpr std::size_t SIGNATURE_BYTES = 64;

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};

const char* const BAD_SIGNATURE = "La firma de version.json no es válida.";

std::unique_ptr<EVP_PKEY, KeyDeleter> load_key(std::string_view text) {
    const std::string public_key = std::string(support::stripped(text));
    if (public_key.empty()) {
        throw UpdateError(
            "Este programa no tiene una clave pública para verificar las actualizaciones.");
    }
    const auto bytes = support::decode_base64(public_key);
    if (!bytes || bytes->size() != KEY_BYTES) {
        throw UpdateError(
            "La clave pública de actualizaciones de este programa no es válida (se esperan 32 "
            "bytes en Base64).");
    }
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(bytes->data()),
        bytes->size()));
    if (!key) {
        throw UpdateError("La clave pública de actualizaciones de este programa no es válida.");
    }
    return key;
}

// Only a result of 1 means a valid signature: OpenSSL returns 0 for a mismatch and other values
// for errors. A context that cannot be allocated also counts as not verified.
bool verifies(EVP_PKEY* key, std::string_view feed, const std::string& signature) {
    const std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
    // Ed25519 signs the message itself: no separate digest.
    return context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key) == 1 &&
           EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char*>(feed.data()),
                            feed.size()) == 1;
}

}  // namespace

void check_public_key(std::string_view public_key) {
    load_key(public_key);
}

void verify_feed_signature(std::string_view feed, std::string_view signature_text,
                           std::string_view public_key) {
    const auto key = load_key(public_key);
    const auto signature = support::decode_base64(std::string(support::stripped(signature_text)));
    // The size is read only once decoding has succeeded, and all three failures end in the same
    // message.
    if (!signature || signature->size() != SIGNATURE_BYTES ||
        !verifies(key.get(), feed, *signature)) {
        throw UpdateError(BAD_SIGNATURE);
    }
}

}  // namespace tarvelo::core
