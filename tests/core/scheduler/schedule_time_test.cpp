/*
 * Checks the date arithmetic behind scheduled recordings. Typed dates and times are normalised to
 * zero-padded text or refused, is_due compares such a pair with a given minute, and next_run_date
 * moves a repeating entry to its next day. The current minute is passed in as a LocalMinute, so no
 * result depends on the clock of the machine.
 */
#include "core/scheduler/schedule_time.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tarvelo::core {
namespace {

using Text = std::optional<std::string>;

// The year needs four digits, month and day take one or two, and blanks around the whole are
// ignored. The day must exist: 29 February passes in 2024 and is refused in 2025.
TEST(ScheduleTimeTest, DatesAreRealDaysWrittenZeroPadded) {
    const struct {
        const char* typed;
        Text stored;
    } rows[] = {
        {"2025-03-05", "2025-03-05"},  {"2025-3-5", "2025-03-05"},
        {" 2025-3-5\t", "2025-03-05"}, {"2024-2-29", "2024-02-29"},
        {"2025-02-29", std::nullopt},  {"2025-13-01", std::nullopt},
        {"2025-00-10", std::nullopt},  {"2025-04-31", std::nullopt},
        {"05/03/2025", std::nullopt},  {"25-03-05", std::nullopt},
        {"2025-003-05", std::nullopt}, {"2025-03-05x", std::nullopt},
        {"2025-03-", std::nullopt},    {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        EXPECT_EQ(normalize_date(row.typed), row.stored);
    }
}

// The hour may have one digit but the minute needs two, so "8:30" is stored as "08:30" while "8:3"
// is refused rather than guessed at.
TEST(ScheduleTimeTest, TimesAreHoursZeroToTwentyThreeWrittenZeroPadded) {
    const struct {
        const char* typed;
        Text stored;
    } rows[] = {
        {"8:30", "08:30"},        {"08:30", "08:30"},         {"0:00", "00:00"},
        {"23:59", "23:59"},       {" 7:05 ", "07:05"},        {"24:00", std::nullopt},
        {"8:60", std::nullopt},   {"8:3", std::nullopt},      {"830", std::nullopt},
        {"", std::nullopt},       {"08:30:00", std::nullopt}, {"-1:30", std::nullopt},
        {"008:30", std::nullopt}, {"8.30", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        EXPECT_EQ(normalize_time(row.typed), row.stored);
    }
}

TEST(ScheduleTimeTest, ARecordIsDueFromTheStartOfItsMinute) {
    const LocalMinute now{2025, 3, 5, 8, 30};
    // The same zero-padded shape as the stored values, in which text order is also time order.
    EXPECT_EQ(minute_text(now), "2025-03-05 08:30");
    // An entry stays due however late it is noticed, so one from the year before still counts;
    // 08:31 is not yet due at 08:30.
    const struct {
        const char* date;
        const char* time;
        bool due;
    } rows[] = {
        {"2025-03-05", "08:30", true},  {"2025-03-05", "08:29", true},
        {"2025-03-04", "23:59", true},  {"2024-12-31", "09:00", true},
        {"2025-03-05", "08:31", false}, {"2025-03-06", "00:00", false},
        {"2026-01-01", "00:00", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.date) + " " + row.time);
        EXPECT_EQ(is_due(row.date, row.time, now), row.due);
    }
}

// The date moves by at least one period of one or seven days, then on until date and time are no
// longer before now. From 1 January 2025, nine weeks lead to 5 March: at 09:00 that day a 10:00
// run still fits, while an 08:00 run moves to 12 March. A run at exactly 09:00 keeps today, as its
// minute has only begun.
TEST(ScheduleTimeTest, RepetitionsMoveOnByWholePeriodsPastNow) {
    // An empty `next` means there is no further run: the entry does not repeat, its date is no
    // real day, or the next one would need a five-digit year.
    const struct {
        const char* name;
        const char* date;
        const char* time;
        const char* repeat;
        LocalMinute now;
        Text next;
    } rows[] = {
        {"end of January", "2025-01-31", "08:30", "daily", {2025, 1, 31, 8, 31}, "2025-02-01"},
        {"leap day", "2024-02-28", "08:30", "daily", {2024, 2, 28, 8, 31}, "2024-02-29"},
        {"no leap day", "2025-02-28", "08:30", "daily", {2025, 2, 28, 8, 31}, "2025-03-01"},
        {"weekly across the year",
         "2025-12-29",
         "08:30",
         "weekly",
         {2025, 12, 29, 9, 0},
         "2026-01-05"},
        {"three days behind, today's time passed",
         "2025-03-02",
         "08:30",
         "daily",
         {2025, 3, 5, 9, 0},
         "2025-03-06"},
        {"three days behind, today's time ahead",
         "2025-03-02",
         "10:00",
         "daily",
         {2025, 3, 5, 9, 0},
         "2025-03-05"},
        {"today's run is due this minute",
         "2025-03-04",
         "09:00",
         "daily",
         {2025, 3, 5, 9, 0},
         "2025-03-05"},
        {"weeks behind", "2025-01-01", "08:00", "weekly", {2025, 3, 5, 9, 0}, "2025-03-12"},
        {"weeks behind, landing today",
         "2025-01-01",
         "10:00",
         "weekly",
         {2025, 3, 5, 9, 0},
         "2025-03-05"},
        {"years behind", "2019-06-15", "12:00", "daily", {2025, 3, 5, 9, 0}, "2025-03-05"},
        {"ahead of the clock", "2030-01-01", "00:00", "daily", {2025, 3, 5, 9, 0}, "2030-01-02"},
        {"once does not repeat", "2025-03-05", "08:30", "once", {2025, 3, 5, 9, 0}, std::nullopt},
        {"no real day", "2025-02-30", "08:30", "daily", {2025, 3, 5, 9, 0}, std::nullopt},
        {"past year 9999", "9999-12-31", "08:30", "daily", {9999, 12, 31, 9, 0}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(next_run_date(row.date, row.time, row.repeat, row.now), row.next);
    }
}

}  // namespace
}  // namespace tarvelo::core
