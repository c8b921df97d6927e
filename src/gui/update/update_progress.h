#pragma once

#include <string>
#include <string_view>

namespace tarvelo::gui {

// How the update window's bar moves: a percentage, the archive's members, or an
// animation while the download's size is unknown.
enum class BarMode { download, extract, indeterminate };

// What the update window shows of a staging, but for the message itself.
struct UpdateProgressView {
    BarMode mode = BarMode::download;
    // The bar's figures; the animation ignores them.
    long long value = 0;
    long long maximum = 100;
    std::string percent_text = "0%";

    bool operator==(const UpdateProgressView&) const = default;
};

// The view after the staging's text `msg`, read by its shape: "... 45%" (a percentage),
// "... (3/120 archivos)" (members extracted of all), "... 12.3 MB" (an amount; the bar
// animates). The first shape found decides; a text of none of them, or whose figures
// are no whole numbers, leaves `view` as it was. The bar's maximum follows the member
// count only on entering the extraction.
UpdateProgressView read_update_progress(std::string_view msg, UpdateProgressView view);

}  // namespace tarvelo::gui
