/*
 * Fetches the text behind an https address in three interchangeable ways: a wget child, a curl
 * child, or the HTTP client in this process. All three take the same arguments and either return
 * the body or throw, so a caller can try them in turn. The two children's answers are stripped and
 * must not be empty, while the client's body is returned as it came.
 */
#include "core/updater/feed_channels.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/fetch/channels.h"
#include "platform/folders.h"
#include "support/child.h"
#include "support/http_client.h"
#include "support/text.h"

namespace tarvelo::core {
namespace {

// Added to the timeout to get the child's own limit, so the program can give up by itself and say
// why before it is stopped: a timeout of 15 seconds gives a limit of 25.
constexpr std::chrono::seconds CHILD_GRACE{10};

std::string user_agent(const UpdaterOptions& options) {
    return "TarveloPro/" + options.app_version;
}

std::string read_whole(const std::filesystem::path& path) {
    // A file that cannot be opened reads as empty, which feed_via_wget then reports as an empty
    // response.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string curl_failure(const support::CommandResult& result, std::chrono::seconds limit) {
    // Goes from the clearest cause to the vaguest. The timeout comes first because a child stopped
    // at its limit may have left no message, and the signal comes last because it applies only
    // without an exit code.
    if (result.exit.timed_out) {
        return "curl timed out after " + std::to_string(limit.count()) + " seconds";
    }
    if (auto text = one_line(result.err); !text.empty()) {
        return text;
    }
    if (result.exit.exit_code) {
        return "curl exit code " + std::to_string(*result.exit.exit_code);
    }
    return "curl ended by signal " + std::to_string(result.exit.signal.value_or(0));
}

}  // namespace

std::string feed_via_wget(const std::string& url, std::chrono::seconds timeout,
                          const UpdaterOptions& options) {
    // A private folder: the answer is read back and goes with the folder.
    const platform::TempDir folder("tarvelo-feed");
    const auto answer = folder.path() / "answer";
    // A copy, so the shorter limits hold for this fetch alone.
    DownloadOptions download = options.download;
    download.limits.transfer = timeout;
    download.limits.child = timeout + CHILD_GRACE;
    const ProgressFn no_progress;
    const std::string no_message;
    fetch_with_wget({url, answer, no_progress, no_message, download});
    std::string body = std::string(support::stripped(read_whole(answer)));
    if (body.empty()) {
        throw std::runtime_error("wget returned empty response");
    }
    return body;
}

std::string feed_via_curl(const std::string& url, std::chrono::seconds timeout,
                          const UpdaterOptions& options) {
    support::ChildOptions command;
    auto& argv = command.argv;
    // -sS hides the progress meter but keeps the error text that curl_failure passes on. -f turns
    // an HTTP error status into a failing exit, so an error page is not returned as the feed.
    argv = {options.download.curl_program,
            "-sS",
            "-f",
            "--connect-timeout",
            std::to_string(timeout.count()),
            "-H",
            "Cache-Control: no-cache",
            "-H",
            "User-Agent: " + user_agent(options)};
    // Brackets in the address are characters, and nothing but https is spoken.
    argv.insert(argv.end(), {"--globoff", "--proto", "=https"});
    if (options.download.trust.ca_file) {
        argv.insert(argv.end(), {"--cacert", options.download.trust.ca_file->string()});
    }
    // The value of --url, so an address that starts with '-' is no option.
    argv.insert(argv.end(), {"--url", url});
    // --connect-timeout covers only the connecting; this limit bounds the whole run, transfer
    // included.
    const auto limit = timeout + CHILD_GRACE;
    command.time_limit = limit;
    const auto result = support::run(command);
    if (!result.exit.succeeded()) {
        throw std::runtime_error(curl_failure(result, limit));
    }
    std::string body = std::string(support::stripped(result.out));
    if (body.empty()) {
        throw std::runtime_error("curl returned empty response");
    }
    return body;
}

std::string feed_via_libcurl(const std::string& url, std::chrono::seconds timeout,
                             const UpdaterOptions& options) {
    const support::HttpRequest request{
        .url = url,
        .user_agent = user_agent(options),
        .schemes = support::Schemes::https_only,
        .trust = options.download.trust,
        .connect_timeout = timeout,
        .idle_timeout = timeout,
    };
    std::string body;
    // The body may arrive in several blocks, so each is appended.
    support::http_get(request, [&body](std::string_view block, std::uint64_t) { body += block; });
    return body;
}

}  // namespace tarvelo::core
