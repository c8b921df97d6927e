#include "core/voice/ssml_text.h"

#include <gtest/gtest.h>

#include <string>

#include "support/utf8.h"

namespace tarvelo::core::voice {
namespace {

TEST(SsmlText, TextCannotAddMarkupOrControlCharacters) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    const Case cases[] = {
        {"a < b & c > d", "a &lt; b &amp; c &gt; d"},
        {"</voice><voice name='x'>", "&lt;/voice&gt;&lt;voice name='x'&gt;"},
        {"&amp;", "&amp;amp;"},
        {"say \"hi\" it's", "say \"hi\" it's"},
        {"tab\tLF\nCR\r", "tab\tLF\nCR\r"},
        {std::string("a\x01"
                     "b\x0b"
                     "c\x0c"
                     "d\x1f"
                     "e\x7f",
                     10),
         "a b c d e\x7f"},
        {std::string("nul\0end", 7), "nul end"},
        {"ñandú 日本 🇪🇨", "ñandú 日本 🇪🇨"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(escape_for_ssml(c.text), c.escaped);
    }
}

TEST(SsmlText, WhatTkHandsBackBecomesUtf8) {
    // Tcl 8.6 writes a character beyond the BMP as a surrogate pair of three-byte
    // sequences; an edit can leave one half alone.
    const std::string pair = "\xED\xA0\xBD\xED\xB8\x80";  // U+1F600
    const std::string high = "\xED\xA0\xBD";
    const std::string low = "\xED\xB8\x80";
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string text;
        std::string escaped;
    };
    const Case cases[] = {
        {"a pair becomes its character", "a" + pair + "b", "a\U0001F600b"},
        {"a lone high half", "a" + high + "b", "a" + replacement + "b"},
        {"a lone low half", low + "b", replacement + "b"},
        {"halves in the wrong order", low + high, replacement + replacement},
        {"a half at the end", "a" + high, "a" + replacement},
        {"bytes of no character", "a\xFF b\xC3", "a" + replacement + " b" + replacement},
        {"well-formed text stays", "\U0001F1EA\U0001F1E8 \u00F1", "\U0001F1EA\U0001F1E8 \u00F1"},
        {"markup around a pair is still escaped", "<" + pair + ">", "&lt;\U0001F600&gt;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string escaped = escape_for_ssml(c.text);
        EXPECT_EQ(escaped, c.escaped);
        EXPECT_TRUE(support::is_valid_utf8(escaped));
    }
}

std::string repeat(std::string_view unit, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += unit;
    }
    return text;
}

TEST(SsmlText, CutsAtLineBreaksThenBlanksThenCharacters) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t limit;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"within the limit, trimmed", "  short text \n", 20, {"short text"}},
        {"blank", " \n\t ", 20, {}},
        {"empty", "", 20, {}},
        {"a line break beats a later blank", "one\ntwo three four", 14, {"one", "two three four"}},
        {"the last blank in the window", "aaa bbb ccc ddd", 10, {"aaa bbb", "ccc ddd"}},
        {"no blank: a hard cut", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"never inside a UTF-8 sequence", "ññññ", 3, {"ñ", "ñ", "ñ", "ñ"}},
        {"never inside an entity", "abcd&amp;efgh", 6, {"abcd", "&amp;e", "fgh"}},
        {"an entity right at the cut stays whole", "ab&lt;&gt;cd", 8, {"ab&lt;", "&gt;cd"}},
        {"a line break first in the window", "\nabcdefg", 4, {"abcd", "efg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split_escaped_text(c.text, c.limit), c.pieces);
    }
}

// Checks what the service needs of every piece, and that nothing but white space at
// the cuts went missing.
void expect_sound_pieces(const std::string& escaped, const std::vector<std::string>& pieces) {
    std::string joined;
    for (const auto& piece : pieces) {
        EXPECT_LE(piece.size(), MAX_REQUEST_TEXT_BYTES);
        EXPECT_FALSE(piece.empty());
        EXPECT_NE(piece.front() & 0xC0, 0x80) << "a piece starts inside a character";
        const auto amp = piece.rfind('&');
        EXPECT_TRUE(amp == std::string::npos || piece.find(';', amp) != std::string::npos)
            << "a piece ends inside an entity";
        joined += piece;
    }
    std::string expected;
    for (const char c : escaped) {
        if (c != ' ' && c != '\n') {
            expected += c;
        }
    }
    std::string got;
    for (const char c : joined) {
        if (c != ' ' && c != '\n') {
            got += c;
        }
    }
    EXPECT_EQ(got, expected);
}

TEST(SsmlText, LongTextsFitTheRequestLimit) {
    // Ten kilobytes of Chinese without a blank: cut at character boundaries.
    const std::string cjk = repeat("漢字仮名交じり文", 500);
    const auto cjk_pieces = split_escaped_text(cjk);
    ASSERT_EQ(cjk_pieces.size(), 3u);
    expect_sound_pieces(cjk, cjk_pieces);

    // Entities everywhere, some across every possible cut.
    const std::string marked = escape_for_ssml(repeat("x<&>", 3000));
    expect_sound_pieces(marked, split_escaped_text(marked));

    // Lines and words: every piece ends at a line break where one lies in reach.
    const std::string prose = repeat("word word word word word word word word word.\n", 500);
    const auto prose_pieces = split_escaped_text(prose);
    expect_sound_pieces(prose, prose_pieces);
    for (const auto& piece : prose_pieces) {
        EXPECT_EQ(piece.back(), '.');
    }
}

}  // namespace
}  // namespace tarvelo::core::voice
