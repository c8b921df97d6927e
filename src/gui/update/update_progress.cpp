/*
 * Turns a progress text into the figures of a bar. read_update_progress picks one reader by the
 * marks in the text, and that reader alters a copy of the previous view, which is returned.
 * Nothing is kept between calls, so the caller must pass each result into the next call for the
 * mode and maximum to carry over.
 */
#include "gui/update/update_progress.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "support/text.h"

namespace tarvelo::gui {
namespace {

// An optional sign and decimal digits, nothing else, within range.
std::optional<long long> whole_number(std::string_view text) {
    // The sign is taken off by hand because std::from_chars accepts no leading plus. "+45" gives
    // 45; a lone sign or "+-5" fails the digit check.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    long long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Digits too large for a long long end here as no number.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return negative ? -number : number;
}

// What follows the last blank, or all of `text` without one.
std::string_view after_last_blank(std::string_view text) {
    const auto blank = text.rfind(' ');
    return blank == std::string_view::npos ? text : text.substr(blank + 1);
}

std::string_view first_word(std::string_view text) {
    text = support::stripped(text);
    return text.substr(0, text.find_first_of(" \t\r\n"));
}

void read_percentage(std::string_view msg, UpdateProgressView& view) {
    // Takes the word that touches the last percent sign: "Done 45%" gives 45. "45 %" leaves an
    // empty word and "12.5%" a dot, so both keep the view as it was.
    const auto number = whole_number(after_last_blank(msg.substr(0, msg.rfind('%'))));
    if (!number) {
        return;
    }
    if (view.mode == BarMode::indeterminate) {
        view.mode = BarMode::download;
        view.maximum = 100;
    }
    view.value = *number;
    view.percent_text = std::to_string(*number) + "%";
}

void read_extraction(std::string_view msg, UpdateProgressView& view) {
    const auto open = msg.find('(');
    if (open == std::string_view::npos) {
        return;
    }
    // For "(3/120 archivos)" this leaves "3/120 archivos", read as 3 and 120. The share is 2.5,
    // shown as "2%". A missing closing parenthesis does no harm, but a second slash rejects the
    // text.
    std::string_view inside = msg.substr(open + 1);
    inside = inside.substr(0, inside.find_first_of("()"));
    const auto slash = inside.find('/');
    if (slash == std::string_view::npos || inside.find('/', slash + 1) != std::string_view::npos) {
        return;
    }
    const auto current = whole_number(support::stripped(inside.substr(0, slash)));
    const auto total = whole_number(first_word(inside.substr(slash + 1)));
    if (!current || !total) {
        return;
    }
    if (view.mode != BarMode::extract) {
        view.mode = BarMode::extract;
        view.maximum = *total;
    }
    view.value = *current;
    // Truncated toward zero, as the share of a whole number.
    const long long percent = *total > 0
                                  ? static_cast<long long>(static_cast<double>(*current) * 100.0 /
                                                           static_cast<double>(*total))
                                  : 0;
    // Only the text is capped: 130 of 120 shows "100%" while value stays 130.
    view.percent_text = std::to_string(std::min<long long>(100, percent)) + "%";
}

void read_amount(std::string_view msg, UpdateProgressView& view) {
    // Stripping comes first, or the blank before the unit would count as the last one and the
    // amount would be empty. The amount stays text, so "12.3" needs no parsing.
    const auto amount = after_last_blank(support::stripped(msg.substr(0, msg.rfind("MB"))));
    view.percent_text = std::string(amount) + " MB";
    view.mode = BarMode::indeterminate;
}

}  // namespace

UpdateProgressView read_update_progress(std::string_view msg, UpdateProgressView view) {
    if (msg.find('%') != std::string_view::npos) {
        read_percentage(msg, view);
    } else if (msg.find('/') != std::string_view::npos &&
               msg.find("archivos") != std::string_view::npos) {
        read_extraction(msg, view);
    } else if (msg.find("MB") != std::string_view::npos) {
        read_amount(msg, view);
    }
    return view;
}

}  // namespace tarvelo::gui
