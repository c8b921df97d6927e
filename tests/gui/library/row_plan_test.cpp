/*
 * Checks the plan that turns the rows on screen into those of a changed history while keeping as
 * many as it can. One test compares exact plans for typical changes; the other carries plans out
 * on strings, one letter per row, and compares only the result.
 */
#include "gui/library/row_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvelo::gui {
namespace {

std::vector<core::HistoryEntry> entries(const std::string& titles) {
    std::vector<core::HistoryEntry> made;
    for (const char title : titles) {
        made.push_back({.title = std::string(1, title)});
    }
    return made;
}

// Each change the history makes touches the rows of the entries that came or went only.
TEST(RowPlan, EachChangeTouchesOnlyItsRows) {
    struct Case {
        const char* name;
        std::string shown, wanted;
        RowPlan plan;
    };
    // A plan lists rows dropped from the start, then rows kept at the front and at the back. From
    // abcd to bcde it drops a, keeps bcd and leaves e to be made: {1, 3, 0}.
    const Case cases[] = {
        {"nothing changed", "abc", "abc", {0, 3, 0}},
        {"one added", "abc", "abcd", {0, 3, 0}},
        {"one added to a full list", "abcd", "bcde", {1, 3, 0}},
        {"the oldest removed", "abcd", "bcd", {0, 0, 3}},
        {"a middle one removed", "abcd", "abd", {0, 2, 1}},
        {"the newest removed", "abcd", "abc", {0, 3, 0}},
        {"equal neighbours, one removed", "abbc", "abc", {0, 2, 1}},
        {"cleared", "abc", "", {0, 0, 0}},
        {"all new", "abc", "xyz", {0, 0, 0}},
        {"from nothing", "", "ab", {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shown = entries(c.shown);
        const auto wanted = entries(c.wanted);
        EXPECT_EQ(plan_rows(shown, wanted), c.plan);
    }
}

// Following the plan turns the rows into the wanted ones, whatever the change.
TEST(RowPlan, FollowingThePlanGivesTheWantedRows) {
    const std::pair<std::string, std::string> cases[] = {
        {"abcdef", "bcdefg"}, {"abcdef", "acdef"}, {"aaaa", "aaa"},   {"abcabc", "bcabcx"},
        {"abc", "cab"},       {"ab", "ba"},        {"abcd", "abxcd"}, {"a", ""},
    };
    for (const auto& [from, to] : cases) {
        SCOPED_TRACE(from + " -> " + to);
        const RowPlan plan = plan_rows(entries(from), entries(to));
        std::string rows = from.substr(plan.dropped);
        // Front and back must not overlap: with aaaa to aaa the same letter could match from both
        // ends, and the unsigned lengths below would wrap.
        ASSERT_LE(plan.kept_front + plan.kept_back, std::min(rows.size(), to.size()));
        rows.replace(plan.kept_front, rows.size() - plan.kept_front - plan.kept_back,
                     to.substr(plan.kept_front, to.size() - plan.kept_front - plan.kept_back));
        EXPECT_EQ(rows, to);
    }
}

}  // namespace
}  // namespace tarvelo::gui
