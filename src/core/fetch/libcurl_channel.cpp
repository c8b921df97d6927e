/*
 * Fetches the body in this process, writing each block to the temporary file as it arrives, with
 * the size limit checked and progress reported along the way. Failures leave as exceptions for
 * download_file to collect.
 */
#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "core/fetch/channels.h"
#include "support/http_client.h"
#include "support/output_file.h"

namespace tarvelo::core {

void fetch_with_libcurl(const ChannelCall& call) {
    // With a deadline, the largest possible limit makes within_deadline return just the time left.
    const support::HttpRequest request{
        .url = call.url,
        .user_agent = "TarveloPro/1.2",
        .schemes = call.options.allow_http ? support::Schemes::http_and_https
                                           : support::Schemes::https_only,
        .trust = call.options.trust,
        .connect_timeout = call.options.limits.client_wait,
        .idle_timeout = call.options.limits.client_wait,
        .speed_floor = call.options.limits.speed_floor,
        .total_timeout = call.deadline ? within_deadline(call, std::chrono::milliseconds::max())
                                       : std::chrono::milliseconds(0),
    };
    support::OutputFile file(call.tmp, support::OutputFile::Mode::replace);
    std::uint64_t bytes = 0;
    const auto& max = call.options.max_bytes;
    support::http_get(request, [&](std::string_view block, std::uint64_t expected) {
        // Checked before writing: with a limit of 100, 80 bytes written and a block of 30, 110 is
        // too many. An announced length above the limit fails at the first block.
        if (max && std::max(expected, bytes + block.size()) > *max) {
            throw BodyTooLarge(*max);
        }
        file.write_all(block);
        bytes += block.size();
        // An unknown size arrives as 0, which share_of could not divide by.
        if (expected > 0) {
            call.report(share_of(bytes, expected, 100));
        }
    });
    file.close();
}

}  // namespace tarvelo::core
