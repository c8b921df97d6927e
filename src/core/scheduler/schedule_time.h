#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvelo::core {

// A moment of the local clock, to the minute.
struct LocalMinute {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;

    bool operator==(const LocalMinute&) const = default;
};

// The local clock now.
LocalMinute local_now();

// "YYYY-MM-DD HH:MM", zero-padded: for such texts the order of text is the order of time.
std::string minute_text(const LocalMinute& moment);

// A typed date "YYYY-M-D" (four-digit year, month and day of one or two digits) that
// names a real day, written "YYYY-MM-DD"; nullopt for anything else. White space around
// it is dropped.
std::optional<std::string> normalize_date(std::string_view typed);

// A typed time "H:MM" (hour 0 to 23 in one or two digits, two-digit minutes), written
// "HH:MM"; nullopt for anything else. White space around it is dropped.
std::optional<std::string> normalize_time(std::string_view typed);

// True when the moment "date time" (both as normalize_* writes them) has come by `now`.
bool is_due(std::string_view date, std::string_view time, const LocalMinute& now);

// The date of the next run of a "daily" or "weekly" series whose run was due at
// `date` `time`: one period on, and further whole periods while that moment lies before
// `now`, so a series that fell behind runs once, not once per missed period. nullopt for
// another repeat, a date that is no real "YYYY-MM-DD" day, or a result past year 9999.
std::optional<std::string> next_run_date(std::string_view date, std::string_view time,
                                         std::string_view repeat, const LocalMinute& now);

}  // namespace tarvelo::core
