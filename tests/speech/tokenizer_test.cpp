/*
 * Checks how token ids become text, with the vocabulary of a toy model made afresh for each
 * fixture test. decode() has to join the bytes of the tokens before it repairs invalid UTF-8, so
 * that a character may span tokens. repair_utf8() is also tested by itself.
 */
#include "speech/tokenizer.h"

#include <gtest/gtest.h>

#include "testkit/temp_dir.h"
#include "toy_model.h"

namespace tarvelo::speech {
namespace {

class TokenizerTest : public ::testing::Test {
  protected:
    // Static because it runs while the fixture's members are still being built. `dir` must stay
    // declared before `tokenizer`, as members are initialised in that order.
    static std::vector<std::string> toy_vocabulary(const testkit::TempDir& dir) {
        testing::make_toy_model(dir.path(), {"--layers", "1", "1"});
        return read_vocabulary(dir.path());
    }
    // The text must be in the toy vocabulary, as the result of find() is dereferenced directly.
    int id(const std::string& text) const { return *tokenizer.find(text); }

    testkit::TempDir dir;
    Tokenizer tokenizer{toy_vocabulary(dir)};
};

TEST_F(TokenizerTest, TextComesBackFromMergesAndBytesAlike) {
    // "Ġ" is the space byte; "Ã" "©" are the two bytes of "é" in GPT-2's alphabet.
    const std::vector<int> ids{id("ĠHello"), id("Ġworld"), id("Ġ"), id("c"),
                               id("a"),      id("f"),      id("Ã"), id("©")};
    EXPECT_EQ(tokenizer.decode(ids), " Hello world café");
}

TEST_F(TokenizerTest, SpecialTokensAndTimeStampsAreNotText) {
    const auto& special = tokenizer.special();
    const std::vector<int> ids{special.sot, id("Ġhola"), special.timestamp_begin + 7, special.eot,
                               id("Ġla")};
    EXPECT_EQ(tokenizer.decode(ids), " hola la");
}

TEST_F(TokenizerTest, ACharacterSplitAcrossTokensIsJoinedAndABrokenOneShowsAsReplacement) {
    // "é" cut in two tokens still reads as one character when decoded together…
    EXPECT_EQ(tokenizer.decode(std::vector<int>{id("Ã"), id("©")}), "é");
    // …and half of it alone is U+FFFD.
    EXPECT_EQ(tokenizer.decode(std::vector<int>{id("Ã"), id("a")}),
              "\xEF\xBF\xBD"
              "a");
}

TEST(RepairUtf8, EachMaximalInvalidSequenceBecomesOneReplacement) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::string R = "\xEF\xBF\xBD";
    // E2 82 is the valid start of a three-byte character and counts as one error. ED cannot be
    // followed by A0, so each byte of ED A0 80 counts alone.
    for (const auto& row :
         {Case{"plain", "plain"}, Case{"\xC3\xA9", "\xC3\xA9"}, Case{"\xE2\x82", R},
          Case{"\xE2\x82"
               "x",
               R + "x"},
          Case{"\xFF\xFE", R + R}, Case{"\xED\xA0\x80", R + R + R},
          Case{"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}, Case{"\x80", R}}) {
        EXPECT_EQ(repair_utf8(row.in), row.out);
    }
}

}  // namespace
}  // namespace tarvelo::speech
