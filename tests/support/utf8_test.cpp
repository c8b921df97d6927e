/*
 * Checks UTF-8 validation and lossy decoding against one table of byte strings, then the cutting
 * of text by characters.
 */
#include "support/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvelo::support {
namespace {

struct Utf8Case {
    const char* name;
    std::string bytes;
    bool valid;
    std::string decoded;
};

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(Utf8, ValidTextIsKeptAndEachBadPartBecomesOneReplacement) {
    // A cut-off but well-begun sequence becomes one replacement (E2 82 gives one), while bytes
    // that can't belong together are replaced singly: A0 may not follow ED, so ED A0 80 gives
    // three.
    const Utf8Case cases[] = {
        {"ascii", "plain text", true, "plain text"},
        {"two to four bytes", "ni\xC3\xB1o \xE2\x82\xAC \xF0\x9F\x8E\x99", true,
         "ni\xC3\xB1o \xE2\x82\xAC \xF0\x9F\x8E\x99"},
        {"latin-1 byte", "caf\xE9", false, "caf" + R},
        {"lone continuation", "a\x80z", false, "a" + R + "z"},
        {"overlong slash", "\xC0\xAF", false, R + R},
        {"surrogate", "\xED\xA0\x80", false, R + R + R},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false, R + R + R + R},
        {"truncated at the end", "ok\xE2\x82", false, "ok" + R},
        {"truncated before ascii",
         "\xF0\x9F\x8E"
         "x",
         false, R + "x"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(is_valid_utf8(row.bytes), row.valid);
        EXPECT_EQ(decode_utf8_lossy(row.bytes), row.decoded);
        // The decoded text must itself be valid, also for the rows whose input is not.
        EXPECT_TRUE(is_valid_utf8(decode_utf8_lossy(row.bytes)));
    }
}

TEST(Utf8, FirstCharactersNeverCutsACharacter) {
    // The limit counts characters: three of them here are four bytes, as ñ takes two.
    EXPECT_EQ(first_characters("ni\xC3\xB1o", 3), "ni\xC3\xB1");
    EXPECT_EQ(first_characters("abc", 10), "abc");
}

}  // namespace
}  // namespace tarvelo::support
