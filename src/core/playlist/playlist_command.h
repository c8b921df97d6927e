#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/downloader/records.h"
#include "core/playlist/playlist_listing.h"

namespace tarvelo::core {

// One choice of the playlist screen's format list: what it shows and what it asks of
// yt-dlp. `spec` has no label.
struct PlaylistFormat {
    std::string label;
    FormatSpec spec;
};

// The seven choices, MP4 by height then MP3 by bit rate; the first is the default.
const std::vector<PlaylistFormat>& PLAYLIST_FORMATS();

// The format of choice `index`; the first one for an index that names none (a combo box
// with nothing chosen says -1).
const FormatSpec& playlist_format(long long index);

// Where a bare video id of the one site whose listings give them is watched.
inline constexpr std::string_view YOUTUBE_WATCH_PAGE = "https://www.youtube.com/watch?v=";

// The link one entry is downloaded from: its url when that is an http or https address;
// a bare id of that site's form ("[A-Za-z0-9_-]{11}") joined to the watch page when the
// listing came from that site; nullopt for anything else, which yt-dlp must not guess at.
std::optional<std::string> entry_link(const PlaylistVideo& video, bool listed_from_youtube);

// True when `link` names a page of the site whose bare ids entry_link completes.
bool is_youtube_link(std::string_view link);

// The yt-dlp argument list of one entry, element 0 the yt-dlp path. The child runs in
// the output folder and the output name holds no folder: yt-dlp would otherwise read
// "%" in a folder as template syntax, rewrite characters of it that Windows forbids and
// count it against the length limit of the name. The configuration files it would look
// for in that folder are ignored, so nothing in a download folder adds options. `ffmpeg`
// is the ffmpeg lookup's answer: its folder is handed on when it is a path. Audio keeps
// the downloaded source ("--keep-video"), since yt-dlp would otherwise delete a file of
// the same name that was there before; the caller removes only what this run fetched.
// The link comes last, behind "--".
std::vector<std::string> build_entry_command(const std::string& ytdlp, const std::string& ffmpeg,
                                             const FormatSpec& format, const std::string& link);

}  // namespace tarvelo::core
