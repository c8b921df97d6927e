#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "speech/whisper_model.h"

// The transcript files: SRT and WebVTT subtitles, plain text and JSON, as bytes ready
// for the disk (UTF-8 without a byte-order mark, every line break CR LF).
namespace tarvelo::core {

// The formats the transcriber offers, each also the file's extension.
inline constexpr std::string_view TRANSCRIPT_FORMATS[] = {"srt", "vtt", "txt", "json"};

// "HH:MM:SS,mmm": floored hours, minutes and seconds (at least two digits, more for
// 100 hours and up) and the fraction cut to whole milliseconds, never rounded up:
// 2.3 gives 00:00:02,299.
std::string format_srt_time(double seconds);
// The same with "." before the milliseconds.
std::string format_vtt_time(double seconds);

// The transcript of `segments` in `format` (one of TRANSCRIPT_FORMATS; std::invalid_argument
// for another). Segment texts are used without the white space around them.
std::string render_transcript(std::string_view format,
                              const std::vector<speech::Segment>& segments);

// `folder`/BASE.FORMAT, BASE being the source's file name without its last extension;
// a name without a dot, or whose only dots lead it (".hidden"), is its own base.
std::filesystem::path transcript_path(const std::filesystem::path& folder,
                                      const std::filesystem::path& source, std::string_view format);

// `text` with every line feed written as CR LF, as a text file on disk holds it.
std::string with_crlf(std::string_view text);

}  // namespace tarvelo::core
