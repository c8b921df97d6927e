#pragma once

#include <optional>
#include <string>
#include <string_view>

// The numbers the media tools read from text (a typed time, ffmpeg's progress clock and
// its "Duration:" line) and the seconds they hand back to ffmpeg.
namespace tarvelo::core::media {

// A plain decimal number, blanks around it allowed: digits with an optional fraction
// after a point ("12", "1.5", "5.", ".5"). No sign, exponent, digit separator, comma,
// "nan" or "inf": what it gives is finite and not negative.
std::optional<double> parse_decimal(std::string_view text);

// Decimal digits only, blanks around them allowed; nullopt beyond the range of int.
std::optional<int> parse_whole(std::string_view text);

// ffmpeg's progress time: "HH:MM:SS.ffffff" (hours and minutes whole, seconds decimal)
// or plain seconds ("90.25"), blanks around it allowed. Nullopt for "N/A", an empty
// text and every other shape ("1:30", "aa:bb:cc").
std::optional<double> parse_clock_time(std::string_view text);

// The first "Duration: H:MM:SS.ff" time in one line of ffmpeg's log, in seconds;
// nullopt when the line holds none ("Duration: N/A").
std::optional<double> find_duration(std::string_view line);

// Seconds as ffmpeg's -ss and -t read them: the shortest decimal that reads back as the
// same double, never in exponent form, always with a digit after the point ("0.0",
// "5.0", "1.7000000000000002").
std::string seconds_argument(double seconds);

}  // namespace tarvelo::core::media
