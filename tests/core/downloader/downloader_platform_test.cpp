/*
 * Checks how links are matched to a site and how sizes and durations become text. The tests are
 * tables of input and expected text run through free functions, so they share no state and can run
 * in any order. SCOPED_TRACE names the row in a failure message, which is how a broken row is
 * found inside a loop.
 */
#include <gtest/gtest.h>

#include "core/downloader/platform_detect.h"

namespace tarvelo::core {
namespace {

TEST(DetectPlatform, MatchesTheLinksHostOrSubdomainAndPatternPath) {
    struct Case {
        const char* url;
        const char* key;  // nullptr: no site
    };
    // Matching ignores case, outer spaces, a missing scheme, the port, a user part and a closing
    // dot on the host, while subdomains such as clips.twitch.tv count as the site. Short hosts map
    // to the main key, so youtu.be gives "youtube".
    const Case cases[] = {
        {"https://www.youtube.com/watch?v=abc", "youtube"},
        {"HTTPS://M.YOUTUBE.COM/watch?v=abc", "youtube"},
        {"  https://youtu.be/abc  ", "youtube"},
        {"youtube.com/shorts/abc", "youtube"},
        {"https://vm.tiktok.com/ZM123/", "tiktok"},
        {"https://instagr.am/p/x", "instagram"},
        {"https://x.com/user/status/1", "twitter"},
        {"https://t.co/abc", "twitter"},
        {"https://user:pw@www.facebook.com:443/watch", "facebook"},
        {"https://fb.watch/xyz", "facebook"},
        {"https://clips.twitch.tv/Clip", "twitch"},
        {"https://dai.ly/x8", "dailymotion"},
        {"https://vimeo.com./123", "vimeo"},
        // A host that merely holds a pattern's letters is another site.
        {"https://www.microsoft.com/video", nullptr},
        {"https://box.com/file", nullptr},
        {"https://notyoutube.com/watch", nullptr},
        {"https://youtube.com.example.net/watch", nullptr},
        // Neither the query, the fragment nor the user part names the site.
        {"https://example.com/?u=https://www.youtube.com/watch?v=1", nullptr},
        {"https://example.com/#youtube.com", nullptr},
        {"https://youtube.com@example.com/video", nullptr},
        {"", nullptr},
        {"   ", nullptr},
        {"-o /tmp/x", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto platform = detect_platform(c.url);
        if (c.key == nullptr) {
            EXPECT_FALSE(platform.has_value());
        } else {
            // ASSERT leaves the test here, because the next line reads through the optional.
            ASSERT_TRUE(platform.has_value());
            EXPECT_EQ(platform->key, c.key);
        }
    }
    EXPECT_EQ(detect_platform("https://youtu.be/x")->name, "YouTube");
}

// Only a web link reaches yt-dlp: it would read a file link, an FTP server or a second
// word as something else.
TEST(DetectPlatform, TakesOnlyWebLinksOfOneWord) {
    const std::pair<const char*, bool> cases[] = {
        {"https://www.youtube.com/watch?v=abc", true},
        {"http://www.youtube.com/watch?v=abc", true},
        {"www.youtube.com/watch?v=abc", true},
        {"ftp://youtube.com/watch?v=abc", false},
        {"file://youtube.com/etc/passwd", false},
        {"FILE://youtube.com/etc/passwd", false},
        {"https://www.youtube.com/watch?v=abc https://evil.example/x", false},
        {"https://www.youtube.com/watch?v=abc\n--exec", false},
        {"https://www.youtube.com/watch?v=a\tb", false},
        {"https://www.youtube.com/watch?v=a\x7f", false},
        {"https://youtube.com@evil.example/watch?v=abc", false},
        {"https://user@www.youtube.com/watch?v=abc", true},
        {"https://xn--yutube-wqf.com/watch?v=abc", false},  // "yоutube" with a Cyrillic o
    };
    for (const auto& [url, accepted] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(detect_platform(url).has_value(), accepted);
    }
}

TEST(FormatSize, UsesPowersOf1024AndRoundsTiesToEven) {
    const std::pair<double, const char*> cases[] = {
        {0, "0 B"},
        {1, "1.0 B"},
        {1023, "1023.0 B"},
        {1024, "1.0 KB"},
        {1280, "1.2 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {1073741824.0, "1.0 GB"},
        {1099511627776.0, "1024.0 GB"},
        {-2048, "-2048.0 B"},
        {0.5, "0.5 B"},
    };
    for (const auto& [bytes, text] : cases) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(format_size(bytes), text);
    }
}

// Zero is tested before the fraction is dropped, so 0 gives dashes but 0.4 gives 0:00. For -5,
// floor division by 60 gives -1 minute and leaves 55 seconds.
TEST(FormatDuration, WritesMinutesOrHoursWithFloorDivision) {
    const std::pair<std::optional<double>, const char*> cases[] = {
        {std::nullopt, "--:--"}, {0, "--:--"},        {0.4, "0:00"},         {1, "0:01"},
        {59.9, "0:59"},          {60, "1:00"},        {3599, "59:59"},       {3600, "1:00:00"},
        {3661, "1:01:01"},       {86400, "24:00:00"}, {360000, "100:00:00"}, {-5, "-1:55"},
    };
    for (const auto& [seconds, text] : cases) {
        SCOPED_TRACE(seconds.value_or(-1));
        EXPECT_EQ(format_duration(seconds), text);
    }
}

}  // namespace
}  // namespace tarvelo::core
