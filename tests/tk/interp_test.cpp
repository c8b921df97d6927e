/*
 * Exercises Interp, which runs a Tcl command given as a list of words and returns its result as
 * text, a number, a boolean or a list. Each word must arrive as one argument whatever it contains,
 * so the tests send awkward text and nested lists through real commands and compare what comes
 * back. Failures, whether in the command or in converting its result, must surface as Error.
 */
#include "tk/interp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"
#include "tk/list.h"

namespace tarvelo::tk::testing {
namespace {

using ::testing::HasSubstr;

TEST_F(TkTest, HostileTextRoundTripsThroughALabel) {
    interp.call({"label", ".l"});
    for (const std::string& text : HOSTILE_TEXTS) {
        SCOPED_TRACE(text);
        interp.call({".l", "configure", "-text", text});
        EXPECT_EQ(interp.call({".l", "cget", "-text"}), text);
    }
}

TEST_F(TkTest, ResultsConvertToNumbersBooleansAndLists) {
    EXPECT_EQ(interp.call_int({"expr", "6 * 7"}), 42);
    EXPECT_DOUBLE_EQ(interp.call_double({"expr", "1.5 * 3"}), 4.5);
    EXPECT_TRUE(interp.call_bool({"string", "is", "integer", "12"}));
    EXPECT_FALSE(interp.call_bool({"string", "is", "integer", "1x"}));
    EXPECT_EQ(interp.call_list({"list", "a b", "{", "", "ñ"}),
              (std::vector<std::string>{"a b", "{", "", "ñ"}));
}

TEST_F(TkTest, NumbersAndNestedListsAreSingleWords) {
    const Word nested{"Noto Sans", 10, "bold"};
    EXPECT_EQ(interp.call_int({"llength", nested}), 3);
    EXPECT_EQ(interp.call({"lindex", nested, 0}), "Noto Sans");
    // The first 0 picks the inner list {a b} c out of the outer one, the second picks its first
    // element, which keeps its space.
    EXPECT_EQ(interp.call({"lindex", Word{Word{"a b", "c"}, 2.5}, 0, 0}), "a b");
    EXPECT_EQ(interp.call({"lindex", std::vector<std::string>{"[x]", "$y"}, 1}), "$y");
    // A bool takes part as a number: 3 + 1 gives 4.
    EXPECT_EQ(interp.call({"expr", std::size_t{3}, "+", true}), "4");
}

TEST_F(TkTest, WordListsBuiltAtRunTimeAreCalledToo) {
    std::vector<Word> words{"label", ".l"};
    words.emplace_back("-text");
    words.emplace_back("[exit 1]");
    interp.call(words);
    EXPECT_EQ(interp.call({".l", "cget", "-text"}), "[exit 1]");
}

TEST_F(TkTest, FailureThrowsErrorWithTclMessageAndTrace) {
    try {
        interp.call({"no_such_command", "x"});
        // Reached only if nothing was thrown. The test catches by hand because it inspects the
        // message, trace and code, which EXPECT_THROW would not allow.
        FAIL() << "no exception";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "invalid command name \"no_such_command\"");
        EXPECT_THAT(e.info(), HasSubstr("no_such_command x"));
        EXPECT_THAT(e.code(), HasSubstr("TCL LOOKUP COMMAND"));
    }
    // The interpreter is usable after a failure.
    EXPECT_EQ(interp.call({"string", "length", "abc"}), "3");
}

TEST_F(TkTest, ConversionFailuresThrow) {
    // A list of one plain word is that word, so the command itself succeeds and only the
    // conversion can throw.
    EXPECT_THROW(interp.call_int({"list", "twelve"}), Error);
    EXPECT_THROW(interp.call_bool({"list", "maybe"}), Error);
    // format hands back its text unchanged, which yields a result with an unmatched brace that is
    // not a valid list.
    EXPECT_THROW(interp.call_list({"format", "%s", "a {b"}), Error);
}

TEST_F(TkTest, UniqueNamesDoNotRepeat) {
    EXPECT_NE(interp.unique_name("x"), interp.unique_name("x"));
}

TEST_F(TkTest, ListHelpersRoundTripEveryText) {
    const std::string list = make_list(HOSTILE_TEXTS);
    EXPECT_EQ(split_list(list), HOSTILE_TEXTS);
    // Tcl's own count must agree, so the list is well formed for Tcl and not just for split_list.
    EXPECT_EQ(interp.call_int({"llength", list}), static_cast<long long>(HOSTILE_TEXTS.size()));
    EXPECT_THROW(split_list("a {b"), Error);
    EXPECT_TRUE(split_list("").empty());
}

TEST(InterpLifetime, InterpretersFollowOneAnotherInOneProcess) {
    for (int round = 0; round < 3; ++round) {
        // Destroyed at the end of each round, before the next is built, so .b can be created again
        // every time.
        Interp interp;
        interp.call({"button", ".b", "-text", "round"});
        EXPECT_EQ(interp.call({".b", "cget", "-text"}), "round");
    }
}

}  // namespace
}  // namespace tarvelo::tk::testing
