#pragma once

#include <chrono>
#include <string>

#include "core/updater/options.h"

namespace tarvelo::core {

// The ways to the feed, tried in this order. Each returns the answer or throws with the
// text of its line in the connection failure. `timeout` bounds the connection and each
// wait for data; a child program gets ten seconds more in all.

// wget, one redirect at a time and only to https, as download_file runs it. The
// answer trimmed; an empty one fails.
std::string feed_via_wget(const std::string& url, std::chrono::seconds timeout,
                          const UpdaterOptions& options);
// curl without redirects. The answer trimmed; an empty one fails.
std::string feed_via_curl(const std::string& url, std::chrono::seconds timeout,
                          const UpdaterOptions& options);
// Our own HTTPS client, redirects to https only. The body as it came, maybe empty.
std::string feed_via_libcurl(const std::string& url, std::chrono::seconds timeout,
                             const UpdaterOptions& options);

}  // namespace tarvelo::core
