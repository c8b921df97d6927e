#include "support/line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvelo::support {
namespace {

std::vector<std::string> split(const std::vector<std::string>& pieces) {
    std::vector<std::string> lines;
    const auto keep = [&](std::string_view line) { lines.emplace_back(line); };
    LineSplitter splitter;
    for (const auto& piece : pieces) {
        splitter.feed(piece, keep);
    }
    splitter.finish(keep);
    return lines;
}

struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
};

const Case CASES[] = {
    {"lf", {"a\nb\n"}, {"a", "b"}},
    {"crlf", {"a\r\nb\r\n"}, {"a", "b"}},
    {"lone cr", {"10%\r20%\r30%\n"}, {"10%", "20%", "30%"}},
    {"crlf split across pieces", {"a\r", "\nb\n"}, {"a", "b"}},
    {"cr then other text in next piece", {"a\r", "b\n"}, {"a", "b"}},
    {"cr at the very end", {"a\r"}, {"a"}},
    {"last line without end", {"a\nlast"}, {"a", "last"}},
    {"line built from pieces", {"he", "ll", "o\nwor", "ld"}, {"hello", "world"}},
    {"empty lines between", {"a\n\n\nb\n"}, {"a", "", "", "b"}},
    {"empty line from cr cr lf", {"a\r\r\nb"}, {"a", "", "b"}},
    {"empty line after split crlf", {"a\r", "\n", "\r\n"}, {"a", ""}},
    {"empty pieces change nothing", {"a\r", "", "\nb"}, {"a", "b"}},
    {"bytes untouched", {std::string("\xff\xfe\0x\t \n", 7)}, {std::string("\xff\xfe\0x\t ", 6)}},
    {"nothing", {}, {}},
};

TEST(LineSplitter, CutsAtLfCrLfAndLoneCr) {
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split(c.pieces), c.lines);
    }
}

// Where a read happens to cut the stream must never change the lines.
TEST(LineSplitter, SameLinesWhereverTheStreamIsCut) {
    const std::string stream = "one\r\ntwo\r\rthree\n\nfour\r\n\r\nfive\rsix";
    const auto whole = split({stream});
    ASSERT_EQ(whole,
              (std::vector<std::string>{"one", "two", "", "three", "", "four", "", "five", "six"}));
    for (std::size_t a = 0; a <= stream.size(); ++a) {
        for (std::size_t b = a; b <= stream.size(); ++b) {
            SCOPED_TRACE(std::to_string(a) + "," + std::to_string(b));
            ASSERT_EQ(split({stream.substr(0, a), stream.substr(a, b - a), stream.substr(b)}),
                      whole);
        }
    }
}

TEST(LineSplitter, LineIsHandedOnWhenItsEndArrives) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    const auto keep = [&](std::string_view line) { lines.emplace_back(line); };
    splitter.feed("45.3%\r", keep);
    EXPECT_EQ(lines, std::vector<std::string>{"45.3%"});
}

}  // namespace
}  // namespace tarvelo::support
