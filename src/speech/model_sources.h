#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo::speech {

// Where the files of one model size come from.
struct ModelSource {
    std::string size;      // "tiny", "base", "small", "medium", "large-v3"
    std::string repo;      // "Systran/faster-whisper-tiny"
    std::string revision;  // a full commit, or "main"
};

// The sizes the program offers, smallest first, with their build-time sources.
const std::vector<ModelSource>& model_sources();

// The source of `size`, nullopt for a name not in the table.
std::optional<ModelSource> find_model_source(std::string_view size);

// The SHA-256 the build knows for `file` of `size` ("size/file=sum;..." setting), if any.
std::optional<std::string> known_sum(std::string_view size, std::string_view file,
                                     std::string_view table);
std::optional<std::string> known_sum(std::string_view size, std::string_view file);

}  // namespace tarvelo::speech
