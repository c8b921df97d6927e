#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "core/fetch/channels.h"
#include "support/child.h"
#include "support/http_client.h"
#include "support/text.h"

namespace tarvelo::core {
namespace {

using Clock = std::chrono::steady_clock;

// wget follows redirects to any scheme, so it takes one hop at a time and we follow
// the Location ourselves after checking where it leads.
constexpr int MAX_HOPS = 20;

// What one wget run said on stderr: with -S the answer's headers come indented.
struct WgetReply {
    std::optional<int> status;
    std::optional<std::string> location;
    std::string messages;  // every other line
};

WgetReply read_reply(const std::string& err) {
    WgetReply reply;
    std::istringstream lines(err);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.starts_with("  ")) {
            reply.messages += line + "\n";
            continue;
        }
        const std::string header(support::stripped(line));
        if (header.starts_with("HTTP/")) {
            std::istringstream words(header);
            std::string version;
            int code = 0;
            words >> version >> code;
            reply.status = code;
            reply.location.reset();
        } else if (support::lower_case(header).starts_with("location:")) {
            reply.location = std::string(support::stripped(header.substr(header.find(':') + 1)));
        }
    }
    return reply;
}

support::ChildOptions wget_command(const ChannelCall& call, const std::string& url,
                                   std::chrono::milliseconds time_left) {
    support::ChildOptions options;
    auto& argv = options.argv;
    // One hop per run (see MAX_HOPS); -S shows the answer's status and Location.
    argv = {call.options.wget_program, "-nv", "-S", "--tries=1", "--max-redirect=0"};
    argv.push_back("--timeout=" + seconds_arg(call.options.limits.transfer));
    argv.insert(argv.end(), {"-O", call.tmp.string()});
    if (call.options.trust.ca_file) {
        argv.push_back("--ca-certificate=" + call.options.trust.ca_file->string());
    }
    // After "--" the address is never an option, whatever it starts with.
    argv.insert(argv.end(), {"--", url});
    options.time_limit = time_left;
    limit_child_files(call, options);
    return options;
}

// The next address, when it is one this download may go to.
std::string next_hop(const ChannelCall& call, const std::string& from, const std::string& to) {
    const std::string next = support::resolve_url(from, to);
    const auto scheme = support::url_scheme(next);
    const bool plain_allowed = call.options.allow_http && support::url_scheme(from) == "http";
    if (scheme != "https" && !(scheme == "http" && plain_allowed)) {
        throw std::runtime_error("Refused a redirect: " + scheme_rule(plain_allowed));
    }
    return next;
}

// wget says nothing under -nv about some failures (a read that timed out, a
// connection cut short); its exit code still tells the kind.
std::string exit_text(int code) {
    static const char* const MEANINGS[] = {
        "",
        "generic error",
        "parse error",
        "file I/O error",
        "network failure",
        "SSL verification failure",
        "authentication failure",
        "protocol error",
        "server issued an error response",
    };
    const std::string text = "wget exit code " + std::to_string(code);
    return code > 0 && code < 9 ? text + " (" + MEANINGS[code] + ")" : text;
}

std::string failure_text(const WatchedExit& result, const WgetReply& reply) {
    if (result.too_slow) {
        return result.too_slow_text;
    }
    if (auto text = one_line(reply.messages); !text.empty()) {
        return text;
    }
    if (result.exit.exit_code) {
        return exit_text(*result.exit.exit_code);
    }
    return "wget ended by signal " + std::to_string(result.exit.signal.value_or(0));
}

}  // namespace

void fetch_with_wget(const ChannelCall& call) {
    call.report({});
    const auto deadline = Clock::now() + within_deadline(call, call.options.limits.child);
    std::string url = call.url;
    for (int hop = 0; hop <= MAX_HOPS; ++hop) {
        std::error_code ignored;
        std::filesystem::remove(call.tmp, ignored);
        const auto time_left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (time_left <= std::chrono::milliseconds(0)) {
            throw std::runtime_error("wget download timed out");
        }
        const WatchedExit result = run_watched(call, wget_command(call, url, time_left));
        if (result.exit.timed_out) {
            throw std::runtime_error("wget download timed out");
        }
        if (stopped_by_size_limit(call, result.exit)) {
            throw BodyTooLarge(*call.options.max_bytes);
        }
        if (result.exit.succeeded()) {
            const auto size = std::filesystem::file_size(call.tmp, ignored);
            if (ignored || size == 0) {
                throw std::runtime_error("wget download failed");
            }
            return;
        }
        const WgetReply reply = read_reply(result.err);
        const bool redirect = reply.status && *reply.status >= 300 && *reply.status < 400;
        if (!redirect || !reply.location) {
            throw std::runtime_error(failure_text(result, reply));
        }
        url = next_hop(call, url, *reply.location);
    }
    throw std::runtime_error("Too many redirects");
}

}  // namespace tarvelo::core
