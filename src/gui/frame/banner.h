#pragma once

#include <opencv2/core.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/kit/widget_kit_buttons.h"
#include "tk/interp.h"

namespace tarvelo::gui {

inline constexpr const char* BANNER_IMAGE_EXTS[] = {".png", ".jpg", ".jpeg", ".webp"};
inline constexpr std::chrono::milliseconds BANNER_INTERVAL_MS{5000};
inline constexpr double BANNER_HEIGHT_RATIO = 0.17;
inline constexpr int BANNER_MIN_HEIGHT = 110;
inline constexpr int BANNER_MAX_HEIGHT = 210;
inline constexpr int BANNER_DEFAULT_HEIGHT = 160;

// The promotional slider of the download screen, present only when pictures were found.
struct BannerSlider {
    std::vector<std::string> files{};  // names in the banners folder, in display order
    int index = 0;                     // the slide last shown
    PhotoPtr photo{};                  // the picture on show
    std::string label{};               // the picture label
    std::string box{};                // the frame holding the label, whose height follows its width
    std::vector<std::string> dots{};  // one per file
    std::optional<tk::TimerId> job{};  // the pending automatic advance
    std::pair<int, int> last_size{0, 0};
};

// The picture names of `dir` (an image extension in any case), sorted by character code so
// that case counts; empty when the folder cannot be listed.
std::vector<std::string> list_banner_files(const std::filesystem::path& dir);

// The strip height for a strip `width` pixels wide.
int banner_height(int width);

// How a picture covers a strip: scaled to new_w x new_h, then cut at (left, top).
struct CoverCut {
    int new_w = 0;
    int new_h = 0;
    int left = 0;
    int top = 0;
    bool operator==(const CoverCut&) const = default;
};
CoverCut cover_cut(int src_w, int src_h, int width, int height);

// The picture file scaled to cover width x height and cut from its centre, opaque RGBA;
// nothing when the file cannot be read or decoded.
std::optional<cv::Mat> render_banner(const std::filesystem::path& file, int width, int height);

}  // namespace tarvelo::gui
