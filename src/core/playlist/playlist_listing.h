#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo::core {

// One entry of a listed playlist, as yt-dlp's flat listing gives it. `url` may be a full
// link or a bare id (see entry_link); `duration` is in seconds, 0 when unknown; `index`
// is the entry's line in the listing, from 1, so numbers can have gaps.
struct PlaylistVideo {
    std::string url;
    std::string title;
    double duration = 0;
    int index = 0;

    bool operator==(const PlaylistVideo&) const = default;
};

// The listing held a line that is JSON but not an object: yt-dlp never writes one, so
// the whole answer is not to be trusted.
class ListingError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads the whole standard output of a flat listing: one JSON object per line. The
// output is taken as UTF-8 (bad bytes become U+FFFD) and stripped at both ends; every
// line then counts for the index, blank and unreadable ones too, which are skipped.
// Throws ListingError for a line that is valid JSON but no object.
std::vector<PlaylistVideo> parse_playlist_listing(std::string_view output);

// "M:SS" with the minutes never split into hours (3725 s give "62:05"); fractions cut.
std::string format_entry_duration(double seconds);

// The link the user typed, stripped, when it can be one: http, https or no scheme at
// all, nothing blank inside, and not starting with "-". Nullopt otherwise.
std::optional<std::string> accepted_link(std::string_view text);

// The listing's argument list, element 0 the yt-dlp path; the link comes behind "--".
std::vector<std::string> build_listing_command(const std::string& ytdlp, const std::string& link);

}  // namespace tarvelo::core
