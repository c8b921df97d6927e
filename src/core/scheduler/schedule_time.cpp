/*
 * Parses typed dates and times into fixed-width text, and decides with that text whether a moment
 * has come and when a series runs next. The parsers move one position through the input, each step
 * running only if the one before succeeded, and accept only when the whole input is used up.
 * Moments are then compared as strings, which works only for zero-padded text, so input has to
 * pass normalize_date and normalize_time before it reaches is_due or next_run_date.
 */
#include "core/scheduler/schedule_time.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "support/text.h"

namespace tarvelo::core {
namespace {

namespace chrono = std::chrono;

// A run of `min` to `max` ASCII digits at `at`, as a number; moves `at` past it.
std::optional<int> digits(std::string_view text, std::size_t& at, std::size_t min,
                          std::size_t max) {
    std::size_t end = at;
    int value = 0;
    while (end < text.size() && end - at < max && text[end] >= '0' && text[end] <= '9') {
        value = value * 10 + (text[end] - '0');
        ++end;
    }
    // One digit beyond the maximum refuses the run: "123" with a maximum of 2 fails rather than
    // giving 12 and leaving the 3. On failure the position stays where it was.
    if (end - at < min || (end < text.size() && text[end] >= '0' && text[end] <= '9'))
        return std::nullopt;
    at = end;
    return value;
}

bool take(std::string_view text, std::size_t& at, char expected) {
    if (at >= text.size() || text[at] != expected)
        return false;
    ++at;
    return true;
}

std::optional<chrono::year_month_day> read_date(std::string_view text) {
    std::size_t at = 0;
    const auto year = digits(text, at, 4, 4);
    // An empty optional carries the first failure down the chain: in "2024/5/1" the dash is not
    // found, so neither month nor day is read.
    const bool dash1 = year && take(text, at, '-');
    const auto month = dash1 ? digits(text, at, 1, 2) : std::nullopt;
    const bool dash2 = month && take(text, at, '-');
    const auto day = dash2 ? digits(text, at, 1, 2) : std::nullopt;
    if (!day || at != text.size())
        return std::nullopt;
    const chrono::year_month_day date{chrono::year(*year), chrono::month(*month),
                                      chrono::day(*day)};
    // ok() knows month lengths and leap years: 2024-2-29 passes, 2023-2-29 does not.
    if (!date.ok())
        return std::nullopt;
    return date;
}

std::string date_text(const chrono::year_month_day& date) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

std::string moment_text(std::string_view date, std::string_view time) {
    return std::string(date) + " " + std::string(time);
}

}  // namespace

LocalMinute local_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm counts years from 1900 and months from 0.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

std::string minute_text(const LocalMinute& moment) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", moment.year, moment.month,
                  moment.day, moment.hour, moment.minute);
    return text;
}

std::optional<std::string> normalize_date(std::string_view typed) {
    const auto date = read_date(support::stripped(typed));
    if (!date)
        return std::nullopt;
    return date_text(*date);
}

std::optional<std::string> normalize_time(std::string_view typed) {
    const std::string_view text = support::stripped(typed);
    std::size_t at = 0;
    const auto hour = digits(text, at, 1, 2);
    const bool colon = hour && take(text, at, ':');
    const auto minute = colon ? digits(text, at, 2, 2) : std::nullopt;
    // The test for a missing minute comes first because the later ones dereference; a minute is
    // present only when the hour is.
    if (!minute || at != text.size() || *hour > 23 || *minute > 59)
        return std::nullopt;
    char normal[8];
    std::snprintf(normal, sizeof normal, "%02d:%02d", *hour, *minute);
    return normal;
}

bool is_due(std::string_view date, std::string_view time, const LocalMinute& now) {
    // Equality counts, so a moment is due from the start of its own minute and stays due
    // afterwards.
    return moment_text(date, time) <= minute_text(now);
}

std::optional<std::string> next_run_date(std::string_view date, std::string_view time,
                                         std::string_view repeat, const LocalMinute& now) {
    const int period = repeat == "daily" ? 1 : repeat == "weekly" ? 7 : 0;
    const auto start = read_date(date);
    if (period == 0 || !start)
        return std::nullopt;
    const chrono::sys_days first{*start};
    // Both dates are local calendar days used purely as day counts. No time zone enters, so a
    // clock change does not shift a run's date.
    const chrono::sys_days today{chrono::year(now.year) / now.month / now.day};
    const auto run = [&](long periods) {
        return chrono::year_month_day(first + chrono::days(periods * period));
    };
    // No run before this many periods can reach today; from there a step or two passes now.
    long periods = std::max<long>(1, (today - first).count() / period);
    const std::string now_text = minute_text(now);
    // Weekly from 2024-05-01 with now at 2024-05-20 10:00: 19 days give 2 periods, 05-15 lies
    // before now, and the next step returns 05-22. A start in the future gives a count below 1,
    // which the maximum lifts to one period.
    for (;; ++periods) {
        const auto next = run(periods);
        // Past four digits the text order is no longer the order of time.
        if (next.year() > chrono::year(9999))
            return std::nullopt;
        // A run falling in the current minute is accepted, and is_due already holds for it.
        if (moment_text(date_text(next), time) >= now_text)
            return date_text(next);
    }
}

}  // namespace tarvelo::core
