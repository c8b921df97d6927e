#include "core/tools/tools_dir.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "core/constants.h"
#include "platform/folders.h"
#include "support/atomic_file.h"

namespace tarvelo::core {

std::filesystem::path get_tools_dir() {
    const auto dir = platform::user_data_dir() / DATA_FOLDER_NAME / "tools";
    platform::make_dirs(dir);
    return dir;
}

std::filesystem::path get_update_record_path() {
    return get_tools_dir() / ".ytdlp_update.json";
}

void mark_ytdlp_updated() {
    const auto path = get_update_record_path();
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // One line with a blank after the colon; the number in its shortest exact form.
    const std::string stamp = "{\"last_update\": " + nlohmann::json(now).dump() + "}";
    try {
        support::write_file_atomically(path, stamp);
    } catch (const std::exception&) {
        // A stamp that cannot be written changes nothing for the caller.
    }
}

}  // namespace tarvelo::core
