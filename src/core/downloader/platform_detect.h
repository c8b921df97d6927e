#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/constants.h"

namespace tarvelo::core {

// The supported site a link belongs to: the first PLATFORMS entry with a pattern
// whose host is the link's host or a parent domain of it and, when the pattern has a
// path, whose path the link's path starts with. Letter case does not matter; the
// scheme, user part and port are skipped, and a link without a scheme is read as
// starting with its host. The query never counts. Nullopt for no known site, for a
// scheme other than http and https, and for blanks or control characters inside the
// trimmed link.
std::optional<Platform> detect_platform(std::string_view url);

// A byte count as "0 B", "1023.0 B", "1.5 KB", ... up to GB, one decimal.
std::string format_size(double size_bytes);

// Seconds as "M:SS" or, from an hour on, "H:MM:SS"; 0 and nullopt give "--:--".
std::string format_duration(std::optional<double> seconds);

}  // namespace tarvelo::core
