#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace tarvelo::testkit {

// A local port that takes connections and never answers: a client (the real yt-dlp,
// say) waits on it until it is ended.
class SilentPort {
  public:
    SilentPort() : _fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto* raw = reinterpret_cast<sockaddr*>(&address);
        if (_fd < 0 || ::bind(_fd, raw, length) != 0 || ::listen(_fd, 16) != 0 ||
            ::getsockname(_fd, raw, &length) != 0) {
            throw std::runtime_error("Could not open a local port for the test");
        }
        _port = ntohs(address.sin_port);
    }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    ~SilentPort() {
        if (_fd >= 0) {
            ::close(_fd);
        }
    }

    std::string url(const std::string& path = "/v") const {
        return "http://127.0.0.1:" + std::to_string(_port) + path;
    }

  private:
    int _fd;
    int _port = 0;
};

}  // namespace tarvelo::testkit
