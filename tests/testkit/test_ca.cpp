/*
 * Builds a small certificate chain by running the openssl command line three times: a self-signed
 * authority, a server key with its signing request, and the server certificate the authority signs
 * from that request. The steps pass their results on as files in one temporary folder, so their
 * order is fixed. A failing step throws, and the folder is still removed because _dir is already
 * constructed.
 */
#include "testkit/test_ca.h"

#include <arpa/inet.h>

#include <fstream>
#include <stdexcept>

#include "support/child.h"

namespace tarvelo::testkit {
namespace {

// Needs at least one argument, since the error message names the subcommand by the first.
void openssl(std::vector<std::string> args) {
    support::ChildOptions options;
    options.argv = {"openssl"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.time_limit = std::chrono::seconds(30);
    const auto result = support::run(options);
    if (!result.exit.succeeded()) {
        throw std::runtime_error("openssl " + args.front() + " failed: " + result.err);
    }
}

bool is_ipv4(const std::string& name) {
    in_addr address{};
    return ::inet_pton(AF_INET, name.c_str(), &address) == 1;
}

std::string alt_names(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) {
        text += (text.empty() ? "" : ",") + std::string(is_ipv4(name) ? "IP:" : "DNS:") + name;
    }
    return text;
}

// -nodes leaves the private key unencrypted, so openssl asks for no passphrase.
const std::vector<std::string> NEW_EC_KEY = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                                             "-nodes"};

}  // namespace

TestCa::TestCa(const std::vector<std::string>& names)
    : _dir("tarvelo-ca"),
      _ca_cert(_dir / "ca.pem"),
      _server_cert(_dir / "server.pem"),
      _server_key(_dir / "server.key") {
    // names.front() below needs an element.
    if (names.empty()) {
        throw std::invalid_argument("a server certificate needs at least one name");
    }
    const auto ca_key = _dir / "ca.key";
    const auto request = _dir / "server.csr";
    const auto extensions = _dir / "server.ext";
    std::vector<std::string> make_ca = {"req", "-x509"};
    make_ca.insert(make_ca.end(), NEW_EC_KEY.begin(), NEW_EC_KEY.end());
    make_ca.insert(make_ca.end(),
                   {"-keyout", ca_key.string(), "-out", _ca_cert.string(), "-days", "2", "-subj",
                    "/CN=Tarvelo Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    openssl(make_ca);

    std::vector<std::string> make_request = {"req"};
    make_request.insert(make_request.end(), NEW_EC_KEY.begin(), NEW_EC_KEY.end());
    make_request.insert(make_request.end(), {"-keyout", _server_key.string(), "-out",
                                             request.string(), "-subj", "/CN=" + names.front()});
    openssl(make_request);

    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before openssl reads it.
    std::ofstream(extensions) << "basicConstraints=CA:FALSE\n"
                              << "keyUsage=critical,digitalSignature\n"
                              << "extendedKeyUsage=serverAuth\n"
                              << "subjectAltName=" << alt_names(names) << "\n";
    // The names come from the extensions file, as the request carries only the subject.
    // -CAcreateserial creates the authority's serial number file, which does not exist yet in a
    // fresh folder.
    openssl({"x509", "-req", "-in", request.string(), "-CA", _ca_cert.string(), "-CAkey",
             ca_key.string(), "-CAcreateserial", "-out", _server_cert.string(), "-days", "2",
             "-extfile", extensions.string()});
}

}  // namespace tarvelo::testkit
