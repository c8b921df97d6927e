/*
 * Checks that text sealed by a SecretStore comes back unchanged, that its key file is private and
 * stays the same, and that foreign values and unusable key files fail in the expected way. Each
 * case works in a temporary folder, which holds its own key; a second store on the same folder
 * stands for a later run. The two directions fail differently: protect_secret throws SecretError,
 * while unprotect_secret gives empty text. The key file itself is examined on disk, by mode, size,
 * content and the number of entries beside it.
 */
#include "platform/secrets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testkit/files.h"
#include "testkit/temp_dir.h"

namespace tarvelo::platform {
namespace {

namespace fs = std::filesystem;

const std::string TOKEN = "123456789:AAH-example_secret_Token_0123456789ab";

// symlink_status looks at the entry itself, so a link in place of the file would show its own mode
// and not its target's.
fs::perms mode_of(const fs::path& file) {
    return fs::symlink_status(file).permissions();
}

TEST(SecretStoreTest, RoundTripKeepsTheTextAndStoresNoPlainText) {
    testkit::TempDir dir;
    const SecretStore store(dir / "data");
    // Sizes count UTF-8 bytes, not characters. The single byte "x" gives 12 + 1 + 16 = 29 bytes,
    // which Base64 pads to 4 * 10 = 40 characters.
    for (const std::string& plain : {TOKEN, std::string("ñandú ✓ 🤖"), std::string("x")}) {
        SCOPED_TRACE(plain);
        const std::string stored = store.protect_secret(plain);
        if (plain.size() >= 8) {  // a shorter text may turn up in Base64 by chance
            EXPECT_EQ(stored.find(plain), std::string::npos);
        }
        // Base64 of a 12-byte nonce, the text and a 16-byte tag.
        EXPECT_EQ(stored.size(), 4 * ((12 + plain.size() + 16 + 2) / 3));
        // The standard alphabet with + and /, without line breaks, so the value can be kept as one
        // line of text.
        EXPECT_EQ(stored.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        EXPECT_EQ(store.unprotect_secret(stored), plain);
        // A fresh nonce each time: the same text never gives the same value twice.
        EXPECT_NE(store.protect_secret(plain), stored);
    }
    // Empty text stays empty both ways. Were it sealed like other text, its nonce and tag alone
    // would make 40 characters.
    EXPECT_EQ(store.protect_secret(""), "");
    EXPECT_EQ(store.unprotect_secret(""), "");
}

TEST(SecretStoreTest, TheKeyIsPrivateAndKeptAcrossRuns) {
    testkit::TempDir dir;
    // This store is a temporary that ends with the statement, so only the key file on disk links
    // it to the later store.
    const std::string stored = SecretStore(dir.path()).protect_secret(TOKEN);
    const fs::path key = dir / "secret.key";
    // Compared for equality, so a single bit for the group or for others fails the test.
    EXPECT_EQ(mode_of(key), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::file_size(key), 32u);
    const std::string key_bytes = testkit::read_file(key);

    // A later run (a new store on the same folder) reads the same key and changes nothing.
    const SecretStore later(dir.path());
    EXPECT_EQ(later.unprotect_secret(stored), TOKEN);
    EXPECT_EQ(later.unprotect_secret(later.protect_secret("again")), "again");
    // Compared after the later store has both opened and sealed a value, so neither action may
    // rewrite the key.
    EXPECT_EQ(testkit::read_file(key), key_bytes);
    // Only the key file is left: no temporary file stays behind.
    EXPECT_EQ(testkit::count_entries(dir.path()), 1u);
}

TEST(SecretStoreTest, ValuesThatAreNotOursGiveEmptyText) {
    testkit::TempDir dir;
    testkit::TempDir other_dir;
    const SecretStore store(dir.path());
    const std::string stored = store.protect_secret(TOKEN);
    std::string tampered = stored;
    // 'A' becomes 'B' and anything else becomes 'A', so the character really changes and the value
    // stays valid Base64. Character 20 carries bits of byte 15, just past the 12-byte nonce and so
    // within the sealed text.
    tampered[20] = tampered[20] == 'A' ? 'B' : 'A';
    // The same text sealed in another folder, and so under another key: the value is well formed,
    // only not for this store.
    const std::string foreign = SecretStore(other_dir.path()).protect_secret(TOKEN);

    // Each row breaks one thing. "QUJD" is valid Base64 but holds 3 bytes, fewer than the 28 of
    // nonce and tag; cutting 4 characters takes away 3 whole bytes, so what is left still decodes.
    const struct {
        const char* name;
        std::string value;
    } rows[] = {
        {"a changed character", tampered},
        {"sealed under another user's key", foreign},
        {"the token in plain text", TOKEN},
        {"not Base64", "not base64 at all!"},
        {"Base64 with white space", stored.substr(0, 8) + "\n" + stored.substr(8)},
        {"Base64 of too few bytes", "QUJD"},
        {"cut short", stored.substr(0, stored.size() - 4)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(store.unprotect_secret(row.value), "");
    }
}

TEST(SecretStoreTest, TwoStoresMadeAtOnceAgreeOnOneKey) {
    // The race for the key depends on timing, hence several rounds. Each needs a new folder, since
    // after one round the key exists and there is nothing left to race for.
    for (int round = 0; round < 5; ++round) {
        testkit::TempDir dir;
        // Sized before the threads start: each thread writes its own element and the vector is not
        // resized, so no lock is needed.
        std::vector<std::string> stored(8);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < stored.size(); ++i) {
            // i is captured by value because the loop goes on changing it. The other names are
            // captured by reference, which holds only because the threads are joined before those
            // variables end.
            threads.emplace_back([&, i] {
                stored[i] = SecretStore(dir / "data").protect_secret("value " + std::to_string(i));
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        // One reader opens all eight values only if every thread sealed with the key that ended up
        // on disk. A thread that used a key of its own would show up as empty text.
        const SecretStore reader(dir / "data");
        for (std::size_t i = 0; i < stored.size(); ++i) {
            EXPECT_EQ(reader.unprotect_secret(stored[i]), "value " + std::to_string(i));
        }
        EXPECT_EQ(testkit::count_entries(dir / "data"), 1u);
    }
}

// A key file we cannot trust makes protection fail, and is left as it was.
TEST(SecretStoreTest, AKeyFileNotOursFailsAndIsNeverReplaced) {
    // It has the right length, so a row that stores it unchanged is refused for its mode, its link
    // or its owner, not for its size.
    const std::string good_key(32, 'k');
    const struct {
        const char* name;
        // Puts something at the key's path before the store is made; dir is there for rows that
        // need a second file.
        std::function<void(const fs::path& key, const fs::path& dir)> make;
    } rows[] = {
        {"readable by others",
         [&](const fs::path& key, const fs::path&) {
             testkit::write_file(key, good_key);
             fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write |
                                      fs::perms::group_read | fs::perms::others_read);
         }},
        {"31 bytes",
         [](const fs::path& key, const fs::path&) {
             testkit::write_file(key, std::string(31, 'k'));
             // The mode is set explicitly so that only the length is wrong, whatever mode the file
             // was created with.
             fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
         }},
        {"a link to a good key",
         [&](const fs::path& key, const fs::path& dir) {
             // The target would be a good key by itself, so the link is the only reason to refuse
             // it.
             testkit::write_file(dir / "elsewhere", good_key);
             fs::permissions(dir / "elsewhere", fs::perms::owner_read | fs::perms::owner_write);
             fs::create_symlink(dir / "elsewhere", key);
         }},
        {"a folder", [](const fs::path& key, const fs::path&) { fs::create_directory(key); }},
        {"another user's",
         [&](const fs::path& key, const fs::path&) {
             testkit::write_file(key, good_key);
             fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
             // Only root can hand a file to someone else; elsewhere the row proves nothing.
             if (::geteuid() == 0) {
                 // A failed ASSERT_EQ leaves only this lambda; the row's checks still run, and the
                 // failure is recorded.
                 ASSERT_EQ(::chown(key.c_str(), 65534, 65534), 0);
             } else {
                 // Without root the file stays the user's own and would be a good key, so a wrong
                 // length of 33 bytes keeps the row's expectations true.
                 testkit::write_file(key, std::string(33, 'k'));
             }
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testkit::TempDir dir;
        const fs::path key = dir / "secret.key";
        row.make(key, dir.path());
        // Taken without following links, so a link that was replaced by a plain file would be
        // noticed.
        const auto before = fs::symlink_status(key);
        // is_regular_file does follow links, so the link row compares the content of its target.
        // The folder row has no content to read and gets empty text.
        const std::string content = fs::is_regular_file(key) ? testkit::read_file(key) : "";

        const SecretStore store(dir.path());
        EXPECT_THROW(store.protect_secret(TOKEN), SecretError);
        // A well-formed value from a store in a subfolder with its own key. With an unusable key,
        // opening gives empty text where sealing throws.
        EXPECT_EQ(store.unprotect_secret(SecretStore(dir / "fresh").protect_secret(TOKEN)), "");

        EXPECT_EQ(fs::symlink_status(key).type(), before.type());
        EXPECT_EQ(fs::symlink_status(key).permissions(), before.permissions());
        if (fs::is_regular_file(key)) {
            EXPECT_EQ(testkit::read_file(key), content);
        }
    }
}

TEST(SecretStoreTest, AFolderThatCannotBeMadeFailsWithASentence) {
    testkit::TempDir dir;
    testkit::write_file(dir / "file", "in the way");
    try {
        // A folder cannot be made below a plain file, not even by root, so this fails whoever runs
        // the test.
        SecretStore(dir / "file" / "data").protect_secret(TOKEN);
        FAIL() << "no error";
    } catch (const SecretError& error) {
        // The message may reach a screen or a log, so it must not carry the text that was to be
        // protected.
        EXPECT_EQ(std::string(error.what()).find(TOKEN), std::string::npos);
        EXPECT_NE(std::string(error.what()).find("could not be protected"), std::string::npos);
    }
}

}  // namespace
}  // namespace tarvelo::platform
