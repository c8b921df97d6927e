/*
 * Feeds sums files as plain strings to find_sha256 and URLs to asset_name, with no disk or network
 * involved. The first must return the 64 digits, in lower case, from the line whose name equals
 * the wanted one exactly, and nullopt when no line qualifies. The second must cut a URL down to
 * the bare file name that such a line carries.
 */
#include "core/tools/checksums.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tarvelo::core {
namespace {

// Both are 64 digits long, B as 63 letters and a 0, so the value returned tells which line of a
// sums file was taken.
const std::string A(64, 'a');
const std::string B = std::string(63, 'b') + "0";
const std::string UPPER(64, 'C');

TEST(FindSha256, MatchesTheWholeFileNameInEveryGnuLayout) {
    struct Case {
        const char* name;
        std::string sums;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"two blanks", A + "  yt-dlp_linux\n", A},
        {"binary mark", A + " *yt-dlp_linux\n", A},
        {"one blank", A + " yt-dlp_linux", A},
        {"CR LF line ends", B + "  other\r\n" + A + "  yt-dlp_linux\r\n", A},
        {"upper-case digits come back lower-case", UPPER + "  yt-dlp_linux\n",
         std::string(64, 'c')},
        {"longer names do not match", A + "  yt-dlp_linux.zip\n" + B + "  yt-dlp_linux_aarch64\n",
         std::nullopt},
        {"the right line among look-alikes",
         A + "  yt-dlp_linux.zip\n" + B + "  yt-dlp_linux\n" + A + "  yt-dlp_linux_armv7l\n", B},
        {"a shorter name does not match", A + "  yt-dlp\n", std::nullopt},
        {"a prefix path is another name", A + "  dist/yt-dlp_linux\n", std::nullopt},
        {"63 digits are no sum", std::string(63, 'a') + "  yt-dlp_linux\n", std::nullopt},
        {"65 digits are no sum", std::string(65, 'a') + "  yt-dlp_linux\n", std::nullopt},
        {"non-hex digits are no sum", std::string(64, 'g') + "  yt-dlp_linux\n", std::nullopt},
        {"empty file", "", std::nullopt},
        {"an html error page", "<html><body>Not Found</body></html>\n", std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(find_sha256(row.sums, "yt-dlp_linux"), row.expected);
    }
}

TEST(AssetName, IsTheLastPathSegmentWithoutQuery) {
    EXPECT_EQ(asset_name("https://h/yt-dlp/releases/latest/download/yt-dlp_linux"), "yt-dlp_linux");
    // Neither query nor fragment may remain: a name ending in ?bps=100#top would equal no name in
    // a sums file.
    EXPECT_EQ(asset_name("https://h/slow/a/ffmpeg-linux64-gpl.tar.xz?bps=100#top"),
              "ffmpeg-linux64-gpl.tar.xz");
}

}  // namespace
}  // namespace tarvelo::core
