#pragma once

#include <cstddef>
#include <span>

#include "core/history/history_store.h"

namespace tarvelo::gui {

// How the library's rows, showing `shown`, come to show `wanted` (both oldest first) while
// touching as few rows as it can: the `dropped` oldest rows go; then, of the rows left,
// those between the first `kept_front` and the last `kept_back` give way to rows for the
// entries of `wanted` between its first `kept_front` and last `kept_back`.
struct RowPlan {
    std::size_t dropped = 0;
    std::size_t kept_front = 0;
    std::size_t kept_back = 0;

    bool operator==(const RowPlan&) const = default;
};

RowPlan plan_rows(std::span<const core::HistoryEntry> shown,
                  std::span<const core::HistoryEntry> wanted);

}  // namespace tarvelo::gui
