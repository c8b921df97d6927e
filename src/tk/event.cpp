/*
 * Turns the words Tk substituted into a bound command into an Event, going by position alone.
 * Missing or unusable words become zero or empty text, so parsing rejects no event.
 */
#include "tk/event.h"

#include <charconv>

namespace tarvelo::tk {
namespace {

// Tk substitutes "??" for a field the event type does not have.
int number(const std::vector<std::string>& fields, std::size_t index) {
    if (index >= fields.size()) {
        return 0;
    }
    const std::string& field = fields[index];
    int value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    return error == std::errc() && end == field.data() + field.size() ? value : 0;
}

std::string text(const std::vector<std::string>& fields, std::size_t index) {
    if (index >= fields.size() || fields[index] == "??") {
        return {};
    }
    return fields[index];
}

}  // namespace

// The indexes follow the order of EVENT_FIELDS, so a change to one needs the same change in the
// other.
Event parse_event(const std::vector<std::string>& fields) {
    return Event{
        .widget = text(fields, 0),
        .x = number(fields, 1),
        .y = number(fields, 2),
        .x_root = number(fields, 3),
        .y_root = number(fields, 4),
        .delta = number(fields, 5),
        .keysym = text(fields, 6),
        .text = text(fields, 7),
        .button = number(fields, 8),
        .state = number(fields, 9),
        .width = number(fields, 10),
        .height = number(fields, 11),
    };
}

}  // namespace tarvelo::tk
