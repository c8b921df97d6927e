#include "core/voice/service_dates.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace tarvelo::core::voice {
namespace {

constexpr std::array<std::string_view, 7> WEEKDAYS = {"Sun", "Mon", "Tue", "Wed",
                                                      "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> MONTHS = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::optional<int> read_number(std::string_view text, std::size_t digits) {
    if (text.size() != digits) {
        return std::nullopt;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::string browser_date(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{floor<seconds>(time - day)};
    char text[80];
    std::snprintf(
        text, sizeof text, "%s %s %02u %d %02d:%02d:%02d GMT+0000 (Coordinated Universal Time)",
        WEEKDAYS[weekday{day}.c_encoding()].data(), MONTHS[unsigned{date.month()} - 1].data(),
        unsigned{date.day()}, int{date.year()}, static_cast<int>(clock.hours().count()),
        static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
    return text;
}

std::optional<std::chrono::system_clock::time_point> parse_http_date(std::string_view text) {
    using namespace std::chrono;
    // "Www, DD Mon YYYY HH:MM:SS GMT" at fixed places.
    if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' ||
        text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT") {
        return std::nullopt;
    }
    std::optional<unsigned> month;
    for (unsigned m = 0; m < MONTHS.size(); ++m) {
        if (text.substr(8, 3) == MONTHS[m]) {
            month = m + 1;
        }
    }
    const auto day_number = read_number(text.substr(5, 2), 2);
    const auto year_number = read_number(text.substr(12, 4), 4);
    const auto hour = read_number(text.substr(17, 2), 2);
    const auto minute = read_number(text.substr(20, 2), 2);
    const auto second = read_number(text.substr(23, 2), 2);
    if (!month || !day_number || !year_number || !hour || !minute || !second || *hour > 23 ||
        *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    const year_month_day date{year{*year_number}, std::chrono::month{*month},
                              day{static_cast<unsigned>(*day_number)}};
    if (!date.ok()) {
        return std::nullopt;
    }
    return sys_days{date} + hours{*hour} + minutes{*minute} + seconds{*second};
}

}  // namespace tarvelo::core::voice
