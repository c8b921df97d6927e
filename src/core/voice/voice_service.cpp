#include <stdexcept>

#include "core/voice/voice_client.h"
#include "voice_build_config.h"

namespace tarvelo::core::voice {

VoiceService built_in_voice_service() {
    constexpr std::string_view SCHEME = "wss://";
    const std::string_view url = build_config::VOICE_SERVICE_URL;
    // Searching after the scheme skips its own slashes; a slash found right there would mean an
    // empty host.
    const std::size_t slash = url.find('/', SCHEME.size());
    if (!url.starts_with(SCHEME) || slash == std::string_view::npos || slash == SCHEME.size()) {
        throw std::invalid_argument("The voice service address is not a wss:// address.");
    }
    const std::string_view authority = url.substr(SCHEME.size(), slash - SCHEME.size());
    const std::size_t colon = authority.find(':');
    VoiceService service;
    service.host = std::string(authority.substr(0, colon));
    // "host:8443" sets the port to "8443"; without a colon the port keeps the default of
    // VoiceService.
    if (colon != std::string_view::npos) {
        service.port = std::string(authority.substr(colon + 1));
    }
    service.path = std::string(url.substr(slash));
    service.client_token = build_config::VOICE_CLIENT_TOKEN;
    return service;
}

}  // namespace tarvelo::core::voice
