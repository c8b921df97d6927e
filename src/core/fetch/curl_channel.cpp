#include <fstream>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "core/fetch/channels.h"
#include "support/child.h"
#include "support/http_client.h"
#include "support/text.h"

namespace tarvelo::core {
namespace {

// curl's exit when --max-filesize refused an announced length.
constexpr int CURL_FILESIZE_EXCEEDED = 63;

support::ChildOptions curl_command(const ChannelCall& call, const std::filesystem::path& headers) {
    const auto& limits = call.options.limits;
    // Redirects may not leave https once the address starts on it.
    const bool plain_start = support::url_scheme(call.url) == "http";
    const std::string protocols = plain_start ? "=http,https" : "=https";
    support::ChildOptions options;
    auto& argv = options.argv;
    // --globoff: brackets and braces in an address are characters, not patterns that would
    // make curl fetch many addresses.
    argv = {call.options.curl_program, "-L", "-f", "-sS", "--globoff"};
    argv.insert(argv.end(), {"--connect-timeout", seconds_arg(limits.connect)});
    argv.insert(argv.end(), {"--max-time", seconds_arg(within_deadline(call, limits.transfer))});
    argv.insert(argv.end(), {"-D", headers.string(), "-H", "User-Agent: TarveloPro/1.2"});
    argv.insert(argv.end(), {"-o", call.tmp.string()});
    argv.insert(argv.end(), {"--proto", protocols, "--proto-redir", protocols});
    if (call.options.trust.ca_file) {
        argv.insert(argv.end(), {"--cacert", call.options.trust.ca_file->string()});
    }
    if (call.options.max_bytes) {
        // Refuses at once a body whose announced length is too large.
        argv.insert(argv.end(), {"--max-filesize", std::to_string(*call.options.max_bytes)});
    }
    // The address is the value of --url, so one that starts with '-' is no option.
    argv.insert(argv.end(), {"--url", call.url});
    options.time_limit = within_deadline(call, limits.child);
    limit_child_files(call, options);
    return options;
}

// The last positive Content-Length in the dump (redirects add a header block each);
// 0 while there is none or the dump cannot be read.
std::uint64_t content_length_in(const std::filesystem::path& headers) {
    std::uint64_t length = 0;
    std::ifstream in(headers, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        const std::string lower = support::lower_case(line);
        if (!lower.starts_with("content-length:")) {
            continue;
        }
        try {
            const auto value =
                std::stoull(std::string(support::stripped(line.substr(line.find(':') + 1))));
            length = value > 0 ? value : length;
        } catch (const std::exception&) {
            return length;
        }
    }
    return length;
}

void report_size(const ChannelCall& call, std::uint64_t expected) {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(call.tmp, error);
    if (error) {
        return;  // not there yet, or gone for a moment: measure again next time
    }
    call.report(expected > 0 ? share_of(bytes, expected, 99) : bytes_so_far(bytes));
}

std::string failure_text(const WatchedExit& run) {
    const support::ChildExit& exit = run.exit;
    const std::string& errors = run.err;
    if (run.too_slow) {
        return run.too_slow_text;
    }
    if (exit.timed_out) {
        return "curl download timed out";
    }
    // curl follows its own line with advice we leave out.
    if (auto text = one_line(errors, "curl: "); !text.empty()) {
        return text;
    }
    if (exit.exit_code) {
        return "curl exit code " + std::to_string(*exit.exit_code);
    }
    return "curl ended by signal " + std::to_string(exit.signal.value_or(0));
}

}  // namespace

void fetch_with_curl(const ChannelCall& call) {
    call.report(at_percent(0));
    std::error_code ignored;
    std::filesystem::remove(call.tmp, ignored);
    const std::filesystem::path headers = call.tmp.string() + ".headers";
    // Declared before the child, so it goes only after the child has been reaped.
    struct RemoveHeaders {
        const std::filesystem::path& path;
        ~RemoveHeaders() {
            std::error_code failure;
            std::filesystem::remove(path, failure);
        }
    } remove_headers{headers};

    std::uint64_t expected = 0;
    const WatchedExit run = run_watched(call, curl_command(call, headers), [&] {
        if (expected == 0) {
            expected = content_length_in(headers);
        }
        if (call.on_progress) {
            report_size(call, expected);
        }
    });

    std::error_code error;
    const auto size = std::filesystem::file_size(call.tmp, error);
    const bool got_body = !error && size > 0;
    if (stopped_by_size_limit(call, run.exit) ||
        (call.options.max_bytes && run.exit.exit_code == CURL_FILESIZE_EXCEEDED)) {
        throw BodyTooLarge(*call.options.max_bytes);
    }
    if (!run.exit.succeeded() || !got_body) {
        throw std::runtime_error(failure_text(run));
    }
    call.report(at_percent(100));
}

}  // namespace tarvelo::core
