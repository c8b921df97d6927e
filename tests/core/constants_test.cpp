#include "core/constants.h"

#include <gtest/gtest.h>

#include <set>

namespace tarvelo::core {
namespace {

TEST(Constants, PlatformsComeInDetectionOrderWithBrandColours) {
    std::vector<std::string> keys;
    for (const auto& platform : PLATFORMS()) {
        keys.push_back(platform.key);
        EXPECT_EQ(platform.color.size(), 7u);
        EXPECT_EQ(platform.color.find_first_not_of("#0123456789ABCDEF"), std::string::npos);
        for (const auto& pattern : platform.patterns) {
            EXPECT_EQ(pattern.find("://"), std::string::npos) << pattern;
        }
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"youtube", "tiktok", "instagram", "twitter",
                                              "facebook", "vimeo", "twitch", "dailymotion"}));
}

template <typename Row>
void expect_unique_with_default(const std::vector<Row>& rows, std::string_view default_key,
                                const std::string& default_label) {
    std::set<std::string> keys, labels;
    std::string chosen_label;
    for (const auto& row : rows) {
        EXPECT_TRUE(keys.insert(row.key).second) << row.key;
        EXPECT_TRUE(labels.insert(row.label).second) << row.label;
        if (row.key == default_key) {
            chosen_label = row.label;
        }
    }
    EXPECT_EQ(chosen_label, default_label);
}

TEST(Constants, QualityTablesRunLowToHighAndPreselectTheirDefaults) {
    std::vector<int> heights;
    for (const auto& row : VIDEO_RESOLUTIONS()) {
        heights.push_back(std::stoi(row.height));
    }
    EXPECT_EQ(heights, (std::vector<int>{360, 480, 720, 1080, 1440, 2160}));
    std::vector<int> rates;
    for (const auto& row : AUDIO_BITRATES()) {
        rates.push_back(std::stoi(row.bitrate));
    }
    EXPECT_EQ(rates, (std::vector<int>{96, 128, 192, 256, 320}));

    expect_unique_with_default(VIDEO_RESOLUTIONS(), DEFAULT_VIDEO_RESOLUTION, "1080p Full HD");
    expect_unique_with_default(AUDIO_BITRATES(), DEFAULT_AUDIO_BITRATE, "192 kbps");
    EXPECT_EQ(AUDIO_BITRATES().back().label, "320 kbps (máxima)");
}

TEST(Constants, UpdateServerIsHttpsWithoutTrailingSlash) {
    const std::string server(UPDATE_SERVER);
    EXPECT_EQ(server.rfind("https://", 0), 0u);
    EXPECT_TRUE(server.ends_with("/portal/updates"));
}

}  // namespace
}  // namespace tarvelo::core
