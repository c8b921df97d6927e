#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/recorder/capture_commands.h"

namespace tarvelo::core {

// Tool output as UTF-8 text: valid UTF-8 stays as it is; other bytes are read as
// Windows-1252 (a superset of Latin-1, the usual encoding of old device names), and
// the few bytes that has no character for become U+FFFD. Never fails.
std::string decode_console_bytes(std::string_view data);

// The sources of `pactl -f json list sources`: label the description (the name when
// there is none), input the source name. Throws std::runtime_error on text that is
// not such a list.
std::vector<CaptureDevice> parse_pactl_sources(std::string_view json_text);

// The devices of `ffmpeg -sources FORMAT`: lines "* NAME [DESCRIPTION] (TYPES)", the
// '*' marking the default. Label the description (the name when empty), input the
// name. Other lines are skipped.
std::vector<CaptureDevice> parse_ffmpeg_sources(std::string_view text, std::string_view format);

// True when the output of `ffmpeg -sources` shows that the listing itself ran (even
// when it found nothing).
bool ffmpeg_sources_listed(std::string_view out, std::string_view err);

// "['a', 'b\\\\c']": each item in single quotes with its backslashes doubled.
std::string list_form(const std::vector<std::string>& items);

}  // namespace tarvelo::core
