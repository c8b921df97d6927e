#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/constants.h"

namespace tarvelo::core {

// A version as the sequence of its dot-separated numbers, each kept as its decimal
// digits without leading zeros ("0" for a part without digits), so a number of any
// length compares without overflow.
using VersionNumber = std::vector<std::string>;

// Trims the text, splits it at every '.', and keeps the digits 0-9 of each part:
// "v1.2" is (1, 2), "1.2.10b3" is (1, 2, 103), "1..2" is (1, 0, 2), "" is (0).
VersionNumber version_tuple(std::string_view version);

// The first differing number decides; with an equal start, the longer sequence is newer.
bool is_newer(std::string_view remote_version, std::string_view local_version = APP_VERSION);

}  // namespace tarvelo::core
