/*
 * Turns a Progress record into the text shown to the user: format_figures joins percent, speed and
 * time left, calling the other two formatters only for values that are present.
 */
#include "core/jobs/progress.h"

#include <array>
#include <cstdio>

#include "support/text.h"

namespace tarvelo::core::jobs {

std::string format_speed(double bytes_per_second) {
    static constexpr std::array<const char*, 7> UNITS = {"B",   "KiB", "MiB", "GiB",
                                                         "TiB", "PiB", "EiB"};
    double value = bytes_per_second;
    std::size_t unit = 0;
    // 2202009.6 is divided twice and prints as 2.10MiB/s. The index check stops the loop at the
    // last unit, so a still larger value keeps EiB and grows in digits.
    while (value >= 1024 && unit + 1 < UNITS.size()) {
        value /= 1024;
        ++unit;
    }
    char text[48];
    std::snprintf(text, sizeof text, "%.2f%s/s", value, UNITS[unit]);
    return text;
}

std::string format_eta(std::chrono::seconds eta) {
    // A negative estimate counts as zero and prints 00:00.
    const auto total = eta.count() < 0 ? 0 : eta.count();
    // 3723 seconds split into 1, 2 and 3, printed as 1:02:03.
    const long long hours = total / 3600;
    const long long minutes = total % 3600 / 60;
    const long long seconds = total % 60;
    char text[48];
    if (hours > 0) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, seconds);
    } else {
        std::snprintf(text, sizeof text, "%02lld:%02lld", minutes, seconds);
    }
    return text;
}

std::string format_figures(const Progress& progress) {
    if (!progress.percent) {
        return {};
    }
    std::string text = support::one_decimal(*progress.percent) + "%";
    if (progress.speed) {
        text += " - " + format_speed(*progress.speed);
    }
    if (progress.eta) {
        text += " - ETA " + format_eta(*progress.eta);
    }
    return text;
}

}  // namespace tarvelo::core::jobs
