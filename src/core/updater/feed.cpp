/*
 * Finds out whether the update server offers a newer version. The feed is fetched over the first
 * channel that answers, its signature is fetched the same way and checked against the feed's text,
 * and only then are the values parsed and the versions compared. Failures on the way become an
 * UpdateError whose text can be shown to the user. The blocking check does all of this; the other
 * one runs it on a worker and passes the outcome to callbacks.
 */
#include "core/updater/feed.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <vector>

#include "core/fetch/channels.h"
#include "core/tools/worker.h"
#include "core/updater/feed_channels.h"
#include "core/updater/signature.h"
#include "core/updater/version.h"
#include "support/http_client.h"
#include "support/log.h"
#include "support/text.h"

namespace tarvelo::core {
namespace {

const support::Logger LOG("updater");

const char* const FEED_NAME = "version.json";
const char* const MISSING_VALUES = "version.json no tiene \"version\" o \"url\"";

std::string feed_file_url(const UpdaterOptions& options, const std::string& name,
                          std::int64_t seconds) {
    return options.update_server + "/pro/" + name + "?_=" + std::to_string(seconds);
}

std::string without_query(const std::string& url) {
    // Without a '?', find gives npos and substr returns the whole address.
    return url.substr(0, url.find('?'));
}

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A string as it stands, a number in its decimal form (1.10 reads as "1.1"); other
// kinds read as empty.
std::string text_of(const nlohmann::json& feed, const char* key) {
    const auto value = feed.find(key);
    if (value == feed.end()) {
        return {};
    }
    if (value->is_string()) {
        return value->get<std::string>();
    }
    if (value->is_number()) {
        return value->dump();
    }
    return {};
}

bool is_sha256(const std::string& text) {
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

void check_body(const std::string& body, const std::string& url) {
    const std::string where = "\nVerifica que exista el archivo:\n" + without_query(url);
    // Must come first, as front() on an empty string is undefined.
    if (body.empty()) {
        throw UpdateError("El servidor devolvió una respuesta vacía." + where);
    }
    // The caller has stripped the body, so a JSON object starts right here. An HTML error page is
    // caught with a clearer sentence than the parser's.
    if (body.front() != '{') {
        throw UpdateError("El servidor no devolvió JSON válido (posible error 404)." + where);
    }
}

// The signature travels the same ways as the feed; one that cannot be had is no
// valid one, and the connection failure says why.
void check_signature(const std::string& body, std::int64_t seconds, const UpdaterOptions& options) {
    // Done before the fetch, so a key that is turned down costs no request.
    check_public_key(options.public_key);
    const std::string url = feed_file_url(options, std::string(FEED_NAME) + ".sig", seconds);
    std::string signature;
    try {
        signature = fetch_version_json(url, options.feed_timeout, options);
    } catch (const UpdateError& error) {
        throw UpdateError("La firma de version.json no es válida.\n" + std::string(error.what()));
    }
    // The signature is checked against the stripped body, the same bytes that read_feed parses
    // afterwards; altering the body between the two would break that tie.
    verify_feed_signature(body, signature, options.public_key);
}

UpdateInfo read_feed(const std::string& body, const UpdaterOptions& options) {
    nlohmann::json feed;
    try {
        feed = nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception& error) {
        throw UpdateError(error.what());
    }
    UpdateInfo info{
        .version = std::string(support::stripped(text_of(feed, "version"))),
        .url = std::string(support::stripped(text_of(feed, "url"))),
        .notes = text_of(feed, "notes"),
        .sha256 = support::lower_case(std::string(support::stripped(text_of(feed, "sha256")))),
    };
    if (info.version.empty() || !support::lower_case(info.url).starts_with("https://") ||
        !is_sha256(info.sha256)) {
        throw UpdateError(MISSING_VALUES);
    }
    info.available = is_newer(info.version, options.app_version);
    return info;
}

}  // namespace

std::string manifest_url(const UpdaterOptions& options, std::int64_t seconds) {
    return feed_file_url(options, FEED_NAME, seconds);
}

std::string manifest_url(const UpdaterOptions& options) {
    return manifest_url(options, now_seconds());
}

std::string fetch_version_json(const std::string& url, std::chrono::seconds timeout,
                               const UpdaterOptions& options) {
    using Fetch = std::string (*)(const std::string&, std::chrono::seconds, const UpdaterOptions&);
    // The order here is the order of the attempts, and each label starts that channel's line in
    // the final message.
    static const std::pair<const char*, Fetch> CHANNELS[] = {
        {"wget: ", feed_via_wget},
        {"curl: ", feed_via_curl},
        {"libcurl: ", feed_via_libcurl},
    };
    // Refused before any channel runs, so the rule does not hang on how each of them treats other
    // schemes.
    if (support::url_scheme(url) != "https") {
        throw UpdateError("No se pudo conectar: la dirección no es https: " + url);
    }
    std::vector<std::string> lines;
    for (const auto& [label, fetch] : CHANNELS) {
        try {
            return fetch(url, timeout, options);
        } catch (const std::exception& error) {
            // A failed channel only adds its line and the loop goes on; the lines are seen only if
            // no later channel answers.
            lines.push_back(label + std::string(error.what()));
        }
    }
    std::string message = "No se pudo conectar (" + std::to_string(lines.size()) + " intentos):";
    for (const auto& line : lines) {
        message += "\n" + line;
    }
    throw UpdateError(message);
}

UpdateInfo check_for_update_blocking(const UpdaterOptions& options) {
    // The clock is read once, so the feed and its signature are asked for with the same number in
    // the query.
    const std::int64_t seconds = now_seconds();
    const std::string url = manifest_url(options, seconds);
    try {
        const std::string body =
            std::string(support::stripped(fetch_version_json(url, options.feed_timeout, options)));
        // The order matters: first the shape, then the signature, and parsing last, so no value is
        // taken from a feed that failed its check.
        check_body(body, url);
        check_signature(body, seconds, options);
        UpdateInfo info = read_feed(body, options);
        LOG.info("The feed offers " + info.version + (info.available ? ", newer" : ", not newer"));
        return info;
    } catch (const UpdateError& error) {
        // Logged here and thrown on, so a caller on either path need not log the failure again.
        LOG.warn(std::string("Update check failed: ") + error.what());
        throw;
    }
}

std::future<void> check_for_update(UpdateFound on_done, UpdateFailed on_error,
                                   UpdaterOptions options) {
    // A std::function must be copyable and a promise can only be moved, so the worker's body holds
    // it through a shared pointer.
    auto finished = std::make_shared<std::promise<void>>();
    // Taken before `finished` is moved into the worker's body, after which the pointer here is
    // empty.
    auto future = finished->get_future();
    start_worker([on_done = std::move(on_done), on_error = std::move(on_error),
                  options = std::move(options), finished = std::move(finished)] {
        // Ready however the body ends, a callback that throws included.
        struct Finish {
            std::promise<void>& promise;
            ~Finish() { promise.set_value(); }
        } finish{*finished};
        UpdateInfo info;
        try {
            info = check_for_update_blocking(options);
        } catch (const std::exception& error) {
            if (on_error) {
                on_error(error.what());
            }
            return;
        }
        // Outside the try, so an exception from on_done is not reported through on_error as a
        // failed check; it goes to the worker's own handler. on_done must be set, as it is not
        // tested here.
        on_done(info);
    });
    return future;
}

}  // namespace tarvelo::core
