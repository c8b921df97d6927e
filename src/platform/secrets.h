#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvelo::platform {

// A secret could not be protected; what() is a sentence fit for the status line.
class SecretError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Keeps a secret at rest for the current user: the stand-in for the data protection of
// Windows. Values are sealed with AES-256-GCM under a random 32-byte key in the file
// `secret.key` of `dir`, made on first need (mode 0600, written to a temporary file and
// linked into place, so two stores racing to make it end up with the same key). An
// existing key file is never replaced and never followed through a link; one that is not
// a regular file of ours with mode 0600 and 32 bytes makes every call fail.
//
// Threads: any; nothing is cached, each call reads the key file.
class SecretStore {
  public:
    explicit SecretStore(std::filesystem::path dir);

    // The standard Base64 text (with padding, no line breaks) of nonce, ciphertext and tag;
    // "" for "". Throws SecretError when the key cannot be had or the sealing fails: the
    // caller then stores nothing.
    std::string protect_secret(std::string_view plain) const;

    // The plain text of a value protect_secret made with this user's key; "" for anything
    // else (empty, not Base64, changed, sealed under another key, no usable key file).
    std::string unprotect_secret(std::string_view stored) const noexcept;

    std::filesystem::path key_file() const { return _dir / "secret.key"; }

  private:
    std::filesystem::path _dir;
};

}  // namespace tarvelo::platform
