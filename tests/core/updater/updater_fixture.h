#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/updater/options.h"
#include "support/child.h"
#include "support/program_lookup.h"
#include "testkit/files.h"
#include "testkit/http_server.h"
#include "testkit/temp_dir.h"
#include "testkit/test_ca.h"

// Helpers shared by the self-update suites.
namespace tarvelo::core::test {

using namespace std::chrono_literals;

inline support::CommandResult run_openssl(std::vector<std::string> args) {
    support::ChildOptions options;
    options.argv = {"openssl"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.time_limit = 30s;
    auto result = support::run(options);
    if (!result.exit.succeeded()) {
        throw std::runtime_error("openssl " + args.front() + " failed: " + result.err);
    }
    return result;
}

// An Ed25519 pair made by the openssl command line, so signing and our verification
// come from different code.
class SigningKey {
  public:
    SigningKey() {
        run_openssl({"genpkey", "-algorithm", "ed25519", "-out", (_dir / "key.pem").string()});
        run_openssl({"pkey", "-in", (_dir / "key.pem").string(), "-pubout", "-outform", "DER",
                     "-out", (_dir / "public.der").string()});
        // The DER form ends with the 32 raw bytes of the key.
        const std::string der = testkit::read_file(_dir / "public.der");
        testkit::write_file(_dir / "public.raw", der.substr(der.size() - 32));
        _public = base64_of(_dir / "public.raw");
    }

    // Base64 of the raw public key, as the build carries it.
    const std::string& public_key() const { return _public; }

    // Base64 of the signature over `message`.
    std::string sign(const std::string& message) const {
        testkit::write_file(_dir / "message", message);
        run_openssl({"pkeyutl", "-sign", "-rawin", "-inkey", (_dir / "key.pem").string(), "-in",
                     (_dir / "message").string(), "-out", (_dir / "signature").string()});
        return base64_of(_dir / "signature");
    }

  private:
    static std::string base64_of(const std::filesystem::path& file) {
        auto text = run_openssl({"base64", "-A", "-in", file.string()}).out;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        return text;
    }

    testkit::TempDir _dir{"tarvelo-key"};
    std::string _public;
};

// A local HTTPS update server with our own authority; the feed lies under /pro/.
class UpdateServer {
  public:
    explicit UpdateServer(const testkit::TestCa& ca) : _server(_root.path(), ca.server_tls()) {
        std::filesystem::create_directories(_root / "pro");
    }

    // The feed as given, and its signature over the trimmed text.
    void publish_feed(const std::string& feed, const SigningKey& key) {
        publish("pro/version.json", feed);
        // openssl signs no empty message; an empty feed fails before its signature counts.
        const std::string message = trimmed(feed);
        publish("pro/version.json.sig", message.empty() ? "" : key.sign(message) + "\n");
    }

    void publish(const std::string& path, const std::string& content) {
        testkit::write_file(_root / path, content);
    }

    void remove(const std::string& path) { std::filesystem::remove(_root / path); }

    std::filesystem::path file(const std::string& path) const { return _root / path; }
    std::string url(const std::string& path) const { return _server.url(path); }
    const testkit::HttpServer& server() const { return _server; }

  private:
    static std::string trimmed(std::string text) {
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
        while (!text.empty() && blank(text.back())) {
            text.pop_back();
        }
        std::size_t first = 0;
        while (first < text.size() && blank(text[first])) {
            ++first;
        }
        return text.substr(first);
    }

    testkit::TempDir _root{"tarvelo-updates"};
    testkit::HttpServer _server;
};

// Options that reach `server` with short limits and trust only the test authority; the
// real curl and wget are found now, so tests that change PATH still reach them.
inline UpdaterOptions options_for(const UpdateServer& server, const testkit::TestCa& ca,
                                  const SigningKey& key) {
    UpdaterOptions options;
    options.update_server = server.url("");
    options.public_key = key.public_key();
    options.feed_timeout = 3s;
    options.download.limits = {
        .connect = 3s, .transfer = 5s, .child = 8s, .poll = 10ms, .client_wait = 3s};
    options.download.trust.ca_file = ca.ca_cert();
    options.download.curl_program = support::find_program("curl").value_or("curl").string();
    options.download.wget_program = support::find_program("wget").value_or("wget").string();
    return options;
}

inline const std::string MISSING_PROGRAM = "tarvelo-no-such-program";

// An authority, a signing key and a server, shared by the tests of a suite: each takes a
// moment to make.
struct UpdateEnvironment {
    testkit::TestCa ca;
    SigningKey key;
    UpdateServer server{ca};
};

// Sets up one UpdateEnvironment for the suite of the fixture that derives from it.
template <typename Base>
class WithUpdateServer : public Base {
  public:
    static void SetUpTestSuite() { _environment = std::make_unique<UpdateEnvironment>(); }
    static void TearDownTestSuite() { _environment.reset(); }

  protected:
    testkit::TestCa& ca = _environment->ca;
    SigningKey& key = _environment->key;
    UpdateServer& server = _environment->server;
    UpdaterOptions options = options_for(server, ca, key);

  private:
    static inline std::unique_ptr<UpdateEnvironment> _environment;
};

}  // namespace tarvelo::core::test
