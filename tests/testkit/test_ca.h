#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "testkit/http_server.h"
#include "testkit/temp_dir.h"

namespace tarvelo::testkit {

// A certificate authority made for one test, and a server certificate it signed, all
// in a private folder removed with the object. Made with the openssl command line
// (EC P-256, valid for two days), so each takes a few milliseconds.
//
// The client side trusts ca_cert() and nothing else: libcurl through CURLOPT_CAINFO
// (support::TlsTrust::ca_file), curl through --cacert, wget through
// --ca-certificate. Verification stays on, so a server with another authority's
// certificate, or one whose names do not cover the address, is refused.
//
//   testkit::TestCa ca;
//   testkit::HttpServer server(root, ca.server_tls());
//   options.trust.ca_file = ca.ca_cert();
class TestCa {
  public:
    // `names` (at least one) are the server certificate's subject alternative names:
    // entries that read as IPv4 addresses become IP names, the others DNS names. The
    // first is also its common name. Throws std::runtime_error when openssl fails.
    explicit TestCa(const std::vector<std::string>& names = {"127.0.0.1", "localhost"});
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    const std::filesystem::path& ca_cert() const { return _ca_cert; }  // PEM
    const std::filesystem::path& server_cert() const { return _server_cert; }
    const std::filesystem::path& server_key() const { return _server_key; }
    HttpServer::Tls server_tls() const { return {_server_cert, _server_key}; }

  private:
    TempDir _dir;
    std::filesystem::path _ca_cert;
    std::filesystem::path _server_cert;
    std::filesystem::path _server_key;
};

}  // namespace tarvelo::testkit
