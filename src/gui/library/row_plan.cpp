/*
 * Works out the cheapest way to turn the shown rows into the wanted ones. plan_rows tries each
 * number of oldest rows to drop, lets keep_ends match what is left from both ends, and keeps the
 * plan with the lowest rows_touched.
 */
#include "gui/library/row_plan.h"

#include <algorithm>

namespace tarvelo::gui {
namespace {

using Entries = std::span<const core::HistoryEntry>;

// `dropped` must not exceed the size of `shown`, as subspan requires.
RowPlan keep_ends(Entries shown, Entries wanted, std::size_t dropped) {
    RowPlan plan{.dropped = dropped};
    shown = shown.subspan(dropped);
    const std::size_t most = std::min(shown.size(), wanted.size());
    while (plan.kept_front < most && shown[plan.kept_front] == wanted[plan.kept_front]) {
        ++plan.kept_front;
    }
    // Both counts together stop at the shorter list, so no row is kept twice. Shown X X against
    // wanted X keeps one at the front and none at the back.
    while (plan.kept_front + plan.kept_back < most &&
           shown[shown.size() - 1 - plan.kept_back] == wanted[wanted.size() - 1 - plan.kept_back]) {
        ++plan.kept_back;
    }
    return plan;
}

std::size_t rows_touched(const RowPlan& plan, Entries shown, Entries wanted) {
    const std::size_t kept = plan.kept_front + plan.kept_back;
    // `kept` is at most either size, so neither subtraction wraps below zero.
    return shown.size() - kept + wanted.size() - kept;  // the dropped rows are in the first
}

}  // namespace

RowPlan plan_rows(Entries shown, Entries wanted) {
    RowPlan best = keep_ends(shown, wanted, 0);
    // An entry added to a full history pushes the oldest out: the rest stay.
    for (std::size_t dropped = 1; dropped <= shown.size(); ++dropped) {
        // Shown A B C, wanted B C D: dropping none keeps nothing and touches 6 rows, dropping A
        // keeps B and C and touches 2.
        const RowPlan plan = keep_ends(shown, wanted, dropped);
        // On a tie the plan with fewer dropped rows stays.
        if (rows_touched(plan, shown, wanted) < rows_touched(best, shown, wanted)) {
            best = plan;
        }
    }
    return best;
}

}  // namespace tarvelo::gui
