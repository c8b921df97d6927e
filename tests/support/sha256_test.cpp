#include "support/sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "testkit/files.h"
#include "testkit/temp_dir.h"

namespace tarvelo::support {
namespace {

TEST(Sha256File, MatchesTheStandardVectors) {
    const testkit::TempDir dir;
    struct Case {
        std::string content;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // Longer than one read block, so the blocks must be chained.
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& row : cases) {
        testkit::write_file(dir / "file", row.content);
        EXPECT_EQ(sha256_file(dir / "file"), row.digest) << row.content.size() << " bytes";
    }
}

TEST(Sha256File, AFileThatCannotBeReadThrows) {
    const testkit::TempDir dir;
    EXPECT_THROW(sha256_file(dir / "missing"), std::runtime_error);
}

}  // namespace
}  // namespace tarvelo::support
