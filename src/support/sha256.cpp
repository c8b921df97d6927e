/*
 * Feeds a file block by block into an OpenSSL digest context and writes the result in hex, so
 * memory use does not grow with the file. The descriptor and the context both have owners, which
 * release them when an exception leaves the function.
 */
#include "support/sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>

#include "support/hex.h"
#include "support/unique_fd.h"

namespace tarvelo::support {
namespace {

struct DigestDeleter {
    void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};

// The error number comes in as an argument, so building the message cannot change it first.
[[noreturn]] void fail_read(const std::filesystem::path& path, int error) {
    throw std::runtime_error("Could not read " + path.string() + ": " + std::strerror(error));
}

}  // namespace

std::string sha256_file(const std::filesystem::path& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        fail_read(path, errno);
    }
    const std::unique_ptr<EVP_MD_CTX, DigestDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
    std::array<unsigned char, 65536> block{};
    for (;;) {
        const ssize_t got = ::read(fd.get(), block.data(), block.size());
        if (got < 0 && errno == EINTR) {
            // A signal arrived before any data was read, so the same read is simply repeated.
            continue;
        }
        if (got < 0) {
            fail_read(path, errno);
        }
        if (got == 0) {
            break;
        }
        // Only the first `got` bytes are new; after a short read the rest of the block still holds
        // older data.
        EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(got));
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    // The buffer fits the largest digest OpenSSL has, so `length` cuts it to the 32 bytes of
    // SHA-256.
    return lower_hex(std::span(digest.data(), length));
}

}  // namespace tarvelo::support
