#include "core/ytdlp_update.h"

namespace tarvelo::core {

// Stand-in until tool provisioning lands: reports that nothing was refreshed.
bool update_ytdlp_blocking(const std::function<void(const std::string&)>&) { return false; }

}  // namespace tarvelo::core
