#pragma once

#include <string>

namespace tarvelo::core {

// What the version feed says, for one check. The feed's values come whether or not
// they are newer than this program.
struct UpdateInfo {
    // The feed's version is newer than the program's own.
    bool available = false;
    std::string version;
    // The update archive: always an https address.
    std::string url;
    // Release notes as written; empty when the feed has none.
    std::string notes;
    // The archive's SHA-256, 64 lower-case hex digits.
    std::string sha256;

    bool operator==(const UpdateInfo&) const = default;
};

}  // namespace tarvelo::core
