/*
 * Seals texts under a per-user key kept in a file, and opens them again. To seal, protect_secret
 * makes the folder, gets the key from read_key or, when there is no file yet, from create_key,
 * runs seal and turns the bytes into Base64. To open, unprotect_secret goes the other way through
 * base64_decode, read_key and open_sealed, and does not make a key. The helpers report failure by
 * SecretError or nullopt; protect_secret passes it on as SecretError, while unprotect_secret turns
 * it into an empty string.
 */
#include "platform/secrets.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/folders.h"
#include "support/unique_fd.h"

namespace tarvelo::platform {
namespace {

constexpr std::size_t KEY_SIZE = 32;
constexpr std::size_t NONCE_SIZE = 12;
constexpr std::size_t TAG_SIZE = 16;

using Key = std::array<unsigned char, KEY_SIZE>;
using Bytes = std::vector<unsigned char>;

// Wipes the key when it goes, so it lingers in no freed memory.
struct KeyHolder {
    Key bytes{};
    // OPENSSL_cleanse, because an optimizer may drop a plain memset on memory that is about to go.
    ~KeyHolder() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

[[noreturn]] void fail(const std::string& what) {
    throw SecretError("The token could not be protected: " + what);
}

std::string errno_text(int code) {
    return std::strerror(code);
}

// Runs `step(done)` (a read or a write of the bytes from `done` on) until all `size` bytes
// are through, going on after interruptions and short counts.
template <typename Step>
bool whole(std::size_t size, Step step) {
    // If a read of 32 bytes first yields 20, the next step starts at offset 20 and asks for 12.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = step(done);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero fails too: for read it means the end of the file, so a key file that shrank after
        // its size was checked ends the loop instead of spinning in it.
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The key in `file`, or nullopt when there is no such file. Throws SecretError for a
// file that is there but not ours to trust.
std::optional<std::unique_ptr<KeyHolder>> read_key(const std::filesystem::path& file) {
    // O_NOFOLLOW makes the open fail when the name is a symbolic link, and O_NONBLOCK keeps it
    // from hanging on a FIFO under that name.
    support::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        // Only ENOENT counts as "no key yet", which lets protect_secret go on to create_key; other
        // errors throw.
        if (errno == ENOENT)
            return std::nullopt;
        fail("the key file " + file.string() + " cannot be read (" + errno_text(errno) + ")");
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        fail("the key file " + file.string() + " cannot be read (" + errno_text(errno) + ")");
    // fstat looked at the open descriptor, not the path, so these checks hold for the very file
    // that is read below. The mode must match exactly, set-id and sticky bits included: 0400 is
    // refused just as 0644 is.
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 07777) != 0600 ||
        info.st_size != static_cast<off_t>(KEY_SIZE)) {
        fail("the key file " + file.string() +
             " is not a 32-byte file of this user with mode 0600");
    }
    // On the heap, so that handing the key to the caller moves a pointer and leaves no second copy
    // of the bytes to wipe.
    auto key = std::make_unique<KeyHolder>();
    unsigned char* into = key->bytes.data();
    if (!whole(KEY_SIZE,
               [&](std::size_t done) { return ::read(fd.get(), into + done, KEY_SIZE - done); }))
        fail("the key file " + file.string() + " cannot be read");
    return key;
}

// Best effort: a folder that cannot be opened or synced is no error, as the key file itself is
// already in place.
void sync_dir(const std::filesystem::path& dir) {
    const support::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        ::fsync(fd.get());
}

// A new key written whole to a private temporary file and linked to `file`: the link
// fails rather than replace a key another store made meanwhile, and then that key is used.
std::unique_ptr<KeyHolder> create_key(const std::filesystem::path& file) {
    auto key = std::make_unique<KeyHolder>();
    if (RAND_bytes(key->bytes.data(), KEY_SIZE) != 1)
        fail("no random bytes for a key");
    // The temporary file lies beside the key file because a hard link cannot cross file systems.
    std::string temp = file.string() + ".XXXXXX";
    support::UniqueFd fd(::mkstemp(temp.data()));
    if (!fd)
        fail("the key file cannot be made in " + file.parent_path().string() + " (" +
             errno_text(errno) + ")");
    const unsigned char* bytes = key->bytes.data();
    // The order matters: the mode is set to what read_key demands before any key byte is written,
    // and fsync comes before the link, so the final name does not appear ahead of its contents.
    const bool written =
        ::fchmod(fd.get(), 0600) == 0 &&
        whole(KEY_SIZE,
              [&](std::size_t done) { return ::write(fd.get(), bytes + done, KEY_SIZE - done); }) &&
        ::fsync(fd.get()) == 0;
    fd.reset();
    // errno is saved here because the unlink below may overwrite it. A failed write also leaves 0,
    // so `written` has to be tested first.
    const int link_error = written && ::link(temp.c_str(), file.c_str()) != 0 ? errno : 0;
    ::unlink(temp.c_str());
    if (!written)
        fail("the key file cannot be written in " + file.parent_path().string());
    if (link_error == EEXIST) {
        // The other store's key passes the same checks as any existing one; our own unused key is
        // wiped when this function returns.
        auto theirs = read_key(file);
        if (!theirs)
            fail("the key file " + file.string() + " vanished while it was made");
        return std::move(*theirs);
    }
    if (link_error != 0)
        fail("the key file " + file.string() + " cannot be made (" + errno_text(link_error) + ")");
    // Syncing the folder makes the new name itself last through a crash, not just the file's
    // contents.
    sync_dir(file.parent_path());
    return key;
}

struct CipherDeleter {
    void operator()(EVP_CIPHER_CTX* context) const noexcept { EVP_CIPHER_CTX_free(context); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

// nonce ‖ ciphertext ‖ tag, or nullopt when OpenSSL fails.
std::optional<Bytes> seal(const Key& key, std::string_view plain) {
    // GCM ciphertext is as long as its plain text, so 5 bytes of text need 12 + 5 + 16 = 33 bytes.
    Bytes out(NONCE_SIZE + plain.size() + TAG_SIZE);
    // A fresh nonce for each value: GCM loses its protection when a nonce repeats under one key.
    if (RAND_bytes(out.data(), NONCE_SIZE) != 1)
        return std::nullopt;
    const Cipher context(EVP_CIPHER_CTX_new());
    int length = 0;
    int final_length = 0;
    // The chain stops at the first failure. No nonce length is set, as 12 bytes is GCM's default,
    // and the tag can be fetched only after the final step.
    const bool ok =
        context &&
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), out.data()) ==
            1 &&
        EVP_EncryptUpdate(context.get(), out.data() + NONCE_SIZE, &length,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(context.get(), out.data() + NONCE_SIZE + length, &final_length) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, TAG_SIZE,
                            out.data() + NONCE_SIZE + plain.size()) == 1;
    if (!ok)
        return std::nullopt;
    return out;
}

std::optional<std::string> open_sealed(const Key& key, const Bytes& sealed) {
    // Keeps the unsigned subtraction below from wrapping round; exactly 28 bytes would be an empty
    // text.
    if (sealed.size() < NONCE_SIZE + TAG_SIZE)
        return std::nullopt;
    const std::size_t text_size = sealed.size() - NONCE_SIZE - TAG_SIZE;
    std::string plain(text_size, '\0');
    // A copy, since the ctrl call takes a non-const pointer and `sealed` is const.
    Bytes tag(sealed.end() - TAG_SIZE, sealed.end());
    const Cipher context(EVP_CIPHER_CTX_new());
    int length = 0;
    int final_length = 0;
    // The text is written out before it is verified: only EVP_DecryptFinal_ex compares the tag, so
    // `plain` must not be used until the whole chain has succeeded.
    const bool ok =
        context &&
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), sealed.data()) ==
            1 &&
        EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &length,
                          sealed.data() + NONCE_SIZE, static_cast<int>(text_size)) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TAG_SIZE, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plain.data()) + length,
                            &final_length) == 1;
    if (!ok) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

std::string base64_encode(const Bytes& bytes) {
    // Four characters for each started group of three bytes: 33 bytes give 44, 34 give 48.
    // EVP_EncodeBlock also writes a closing zero, which lands on the string's own terminator.
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(n));
    return text;
}

bool is_base64_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

// Strict standard Base64: the alphabet, padding only at the end, whole groups of four.
// OpenSSL's decoder alone would skip white space and keep the padding's zero bytes.
std::optional<Bytes> base64_decode(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0)
        return std::nullopt;
    // Only the last one or two '=' count as padding; an earlier one fails the alphabet check, so
    // "Q===" is refused at its second character.
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        if (!is_base64_char(text[i]))
            return std::nullopt;
    }
    Bytes bytes(text.size() / 4 * 3);
    const int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0)
        return std::nullopt;
    // The decoder counts padding as data: "QQ==" yields 3 bytes, of which 3 - 2 = 1 is real.
    bytes.resize(static_cast<std::size_t>(n) - padding);
    return bytes;
}

}  // namespace

SecretStore::SecretStore(std::filesystem::path dir) : _dir(std::move(dir)) {}

std::string SecretStore::protect_secret(std::string_view plain) const {
    if (plain.empty())
        return "";
    try {
        make_dirs(_dir);
    } catch (const std::filesystem::filesystem_error&) {
        fail("the folder " + _dir.string() + " cannot be made");
    }
    // Two stores may both find no file here; create_key settles that race, and both go on with the
    // same key.
    auto existing = read_key(key_file());
    const auto key = existing ? std::move(*existing) : create_key(key_file());
    const auto sealed = seal(key->bytes, plain);
    if (!sealed)
        fail("the encryption failed");
    return base64_encode(*sealed);
}

// The catch-all keeps the noexcept promise: a SecretError from read_key or a failed allocation
// would otherwise end the program.
std::string SecretStore::unprotect_secret(std::string_view stored) const noexcept {
    try {
        const auto sealed = base64_decode(stored);
        if (!sealed)
            return "";
        const auto key = read_key(key_file());
        if (!key)
            return "";
        return open_sealed((*key)->bytes, *sealed).value_or("");
    } catch (...) {
        return "";
    }
}

}  // namespace tarvelo::platform
