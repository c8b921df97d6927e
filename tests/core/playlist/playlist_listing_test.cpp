/*
 * Checks the way from a playlist link to its entries: which typed text is accepted as a link, the
 * yt-dlp command that lists it, and the parsing of the output, one JSON object per line, into
 * videos. Each video keeps the number of its line, which also names it when it has no title. The
 * parser forgives missing fields and lines that are no JSON, but not JSON of another kind.
 */
#include "core/playlist/playlist_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvelo::core {
namespace {

// The expected videos hold url, title, duration in seconds and line number, in that order; a
// duration of 0 stands for unknown.
struct ListingRow {
    const char* name;
    std::string output;
    std::vector<PlaylistVideo> videos;
};

class ListingTable : public ::testing::TestWithParam<ListingRow> {};

TEST_P(ListingTable, ReadsEveryObjectLineWithItsLineNumber) {
    EXPECT_EQ(parse_playlist_listing(GetParam().output), GetParam().videos);
}

// A complete entry, reused where a test needs one good line beside the odd ones.
const char* const A = R"({"url": "https://a.example/1", "title": "Uno", "duration": 213.7})";

// Blanks around the whole output are cut before counting, so an object on the third raw line still
// gets number 1. Inside the output each line counts: after a line of words and a blank one, the
// next object is number 4 and is called "Video 4". The url falls back to webpage_url and then to
// id, and a value that is not text, such as 7 or null, counts as missing. Each of the two bad
// bytes becomes its own replacement character.
INSTANTIATE_TEST_SUITE_P(
    Lines, ListingTable,
    ::testing::Values(
        ListingRow{
            "gaps_count_words_and_blank_lines",
            std::string(A) + "\nplain words\n\n" + R"({"url": "https://a.example/4"})",
            {{"https://a.example/1", "Uno", 213.7, 1}, {"https://a.example/4", "Video 4", 0, 4}}},
        ListingRow{"blanks_around_the_whole_output_are_no_lines",
                   "\n  \n" + std::string(A) + "\r\n\t\n",
                   {{"https://a.example/1", "Uno", 213.7, 1}}},
        ListingRow{"webpage_url_stands_in_for_an_empty_url",
                   R"({"url": "", "webpage_url": "https://a.example/w", "id": "x", "title": "T"})",
                   {{"https://a.example/w", "T", 0, 1}}},
        ListingRow{"id_stands_in_for_both",
                   R"({"id": "dQw4w9WgXcQ", "title": "T"})",
                   {{"dQw4w9WgXcQ", "T", 0, 1}}},
        ListingRow{"nothing_at_all_gives_an_empty_url",
                   R"({"title": "T", "id": null, "url": 7})",
                   {{"", "T", 0, 1}}},
        ListingRow{"zero_null_missing_negative_and_text_durations_are_unknown",
                   R"({"url": "u", "title": "a", "duration": 0})"
                   "\n"
                   R"({"url": "u", "title": "b", "duration": null})"
                   "\n"
                   R"({"url": "u", "title": "c"})"
                   "\n"
                   R"({"url": "u", "title": "d", "duration": -4})"
                   "\n"
                   R"({"url": "u", "title": "e", "duration": "61"})"
                   "\n"
                   R"({"url": "u", "title": "f", "duration": 0.5})",
                   {{"u", "a", 0, 1},
                    {"u", "b", 0, 2},
                    {"u", "c", 0, 3},
                    {"u", "d", 0, 4},
                    {"u", "e", 0, 5},
                    {"u", "f", 0.5, 6}}},
        ListingRow{"bad_bytes_become_replacement_characters",
                   "{\"url\": \"u\", \"title\": \"Caf\xe9 \xff\"}",
                   {{"u", "Caf\uFFFD \uFFFD", 0, 1}}},
        ListingRow{
            "an_empty_title_is_numbered", R"({"url": "u", "title": ""})", {{"u", "Video 1", 0, 1}}},
        ListingRow{"no_output_no_entries", "  \n\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Words that are no JSON are skipped in the table above, but a line that parses as an array,
// number, text or null throws. The good entry before it is lost too: no partial list comes back.
TEST(PlaylistListing, AJsonLineThatIsNoObjectFailsTheWholeListing) {
    for (const char* line : {"[1, 2]", "42", "\"text\"", "null"}) {
        SCOPED_TRACE(line);
        EXPECT_THROW(parse_playlist_listing(std::string(A) + "\n" + line), ListingError);
    }
}

TEST(PlaylistListing, DurationsKeepTheirMinutesWhole) {
    // Fractions of a second are dropped, not rounded: 213.7 becomes 213, which is 3 * 60 + 33.
    // Hours are not split off, so 3725 is 62 * 60 + 5 and reads "62:05".
    const std::vector<std::pair<double, std::string>> cases = {
        {3725, "62:05"}, {213.7, "3:33"}, {59, "0:59"}, {0.5, "0:00"}, {600, "10:00"}};
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(format_entry_duration(seconds), text) << seconds;
    }
}

TEST(PlaylistListing, AcceptsWebLinksWithOrWithoutAScheme) {
    // Blanks at the ends are cut, but a blank or tab inside refuses the text. An accepted text
    // otherwise stays as typed: its case is kept and no scheme is added. The colon of a port, as
    // in "localhost:8080/feed", must not be mistaken for a scheme such as "javascript:".
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"  https://www.youtube.com/playlist?list=PL1 ",
         "https://www.youtube.com/playlist?list=PL1"},
        {"HTTP://example.com/feed.xml", "HTTP://example.com/feed.xml"},
        {"youtube.com/playlist?list=PL1", "youtube.com/playlist?list=PL1"},
        {"localhost:8080/feed", "localhost:8080/feed"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-o/tmp/x", std::nullopt},
        {"--exec=rm", std::nullopt},
        {"https://a.example/a b", std::nullopt},
        {"https://a.example/a\tb", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"ftp://a.example/list", std::nullopt},
        {"http:/a.example", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(accepted_link(text), expected) << '"' << text << '"';
    }
}

TEST(PlaylistListing, TheLinkComesBehindTheEndOfOptions) {
    // The builder does not check the link itself. The "--" before it is what keeps "-x" from being
    // read as an option.
    EXPECT_EQ(build_listing_command("/t/yt-dlp", "-x"),
              (std::vector<std::string>{"/t/yt-dlp", "--flat-playlist", "--dump-json",
                                        "--no-warnings", "--", "-x"}));
}

}  // namespace
}  // namespace tarvelo::core
