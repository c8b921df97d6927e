/*
 * Checks how a long text is cut into messages under a length limit counted in UTF-16 units, with a
 * limit of 10 to keep the cases readable.
 */
#include "core/telegram/message_pieces.h"

#include <gtest/gtest.h>

#include "support/utf8.h"

namespace tarvelo::core {
namespace {

using Pieces = std::vector<std::string>;

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// "abcd\nefgh" takes 9 units and "\nij" would make 12, so a new piece begins and the line break
// between them is dropped. The line of 23 is cut into 10, 10 and 3, and its rest still gathers
// "cd". With "a" in front, four faces make 9 units; a fifth would make 11.
TEST(MessagePieces, CutsAtLineEndsAndLongLinesBetweenCharacters) {
    const std::string e = "\u00E9";         // two bytes, one unit
    const std::string face = "\U0001F600";  // four bytes, two units
    const struct {
        const char* name;
        std::string text;
        Pieces pieces;
    } rows[] = {
        {"within the limit", "ab\ncd", {"ab\ncd"}},
        {"exactly the limit", "abcd\nefghi", {"abcd\nefghi"}},
        {"lines gathered up to the limit", "abcd\nefgh\nij\nk", {"abcd\nefgh", "ij\nk"}},
        {"a long line alone",
         "ab\n" + repeat("x", 23) + "\ncd",
         {"ab", repeat("x", 10), repeat("x", 10), "xxx\ncd"}},
        {"two-byte characters", repeat(e, 12), {repeat(e, 10), repeat(e, 2)}},
        {"characters of two units",
         "a" + repeat(face, 6),
         {"a" + repeat(face, 4), repeat(face, 2)}},
        {"a character that does not fit waits", repeat("x", 9) + face, {repeat("x", 9), face}},
        {"only line breaks", "\n\n", {}},
        {"nothing", "", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Pieces pieces = message_pieces(row.text, 10);
        EXPECT_EQ(pieces, row.pieces);
        // A cut inside a character of several bytes would leave both neighbours invalid.
        for (const auto& piece : pieces)
            EXPECT_TRUE(support::is_valid_utf8(piece));
    }
}

}  // namespace
}  // namespace tarvelo::core
