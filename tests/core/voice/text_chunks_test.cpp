#include "core/voice/text_chunks.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvelo::core::voice {
namespace {

std::string repeat(std::string_view unit, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += unit;
    }
    return text;
}

// A sentence of exactly `length` characters: 'x's and a full stop.
std::string sentence(std::size_t length, char letter = 'x') {
    return std::string(length - 1, letter) + ".";
}

TEST(TtsSplitText, CutsLongTextsAtSentenceEnds) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> chunks;
    };
    const std::string long_one = sentence(2001);
    const Case cases[] = {
        {"2000 characters stay whole, blanks and line breaks kept",
         " \n" + std::string(1996, 'x') + "\n ",
         {" \n" + std::string(1996, 'x') + "\n "}},
        {"2000 letters outside ASCII are 2000 characters", repeat("ñ", 2000), {repeat("ñ", 2000)}},
        {"empty", "", {""}},
        {"2001 characters are split",
         sentence(1000, 'a') + " " + sentence(1000, 'b'),
         {sentence(1000, 'a'), sentence(1000, 'b')}},
        {"999 + 1 + 1000 fit in one chunk",
         sentence(999, 'a') + " " + sentence(1000, 'b') + " c.",
         {sentence(999, 'a') + " " + sentence(1000, 'b'), "c."}},
        {"1000 + 1 + 1000 do not",
         sentence(1000, 'a') + " " + sentence(1000, 'b') + " c.",
         {sentence(1000, 'a'), sentence(1000, 'b') + " c."}},
        {"blank only", repeat(" \n", 1001), {repeat(" \n", 1001)}},
        {"a sentence over the limit stays whole", std::string(2500, 'x'), {std::string(2500, 'x')}},
        {"a point inside a number cuts too",
         long_one + " pi is 3.14 ok",
         {long_one, "pi is 3. 14 ok"}},
        {"an ideographic full stop ends a sentence, an ellipsis does not",
         long_one + "一。二…三",
         {long_one, "一。 二…三"}},
        {"white space between sentences becomes one blank",
         long_one + "  \n\n  a.\n\n\tb!   c?  ",
         {long_one, "a. b! c?"}},
        {"a line feed stays at the end of its piece",
         long_one + "\nfirst line\nsecond",
         {long_one, "first line\n second"}},
        {"an ellipsis gives a piece per dot", long_one + "wait...", {long_one, "wait. . ."}},
        {"bytes that are not UTF-8 pass through",
         long_one + " a\xff"
                    "b.",
         {long_one,
          "a\xff"
          "b."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tts_split_text(c.text), c.chunks);
    }
}

TEST(TtsSplitText, ChunksStayWithinTheLimitAndKeepTheOrder) {
    std::string text;
    for (int i = 0; i < 400; ++i) {
        text += "Sentence number " + std::to_string(i) + " is here! ";
    }
    const auto chunks = tts_split_text(text, 300);
    std::string joined;
    for (const auto& chunk : chunks) {
        EXPECT_LE(chunk.size(), 300u);
        joined += (joined.empty() ? "" : " ") + chunk;
    }
    EXPECT_GT(chunks.size(), 30u);
    EXPECT_EQ(joined + " ", text);
}

TEST(StripWhiteSpace, TakesUnicodeWhiteSpaceFromTheEndsOnly) {
    const struct {
        std::string text;
        std::string stripped;
    } cases[] = {
        {" \t\nHola mundo\r\n", "Hola mundo"},
        {"\u00A0\u3000texto\u2029", "texto"},
        {"a \n b", "a \n b"},
        {" \u3000 \n", ""},
        {"\xFF x \xFF", "\xFF x \xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(strip_white_space(c.text), c.stripped);
    }
}

}  // namespace
}  // namespace tarvelo::core::voice
