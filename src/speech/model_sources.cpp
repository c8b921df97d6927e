/*
 * Holds the table of model sizes and looks up download sources and expected checksums in it and in
 * a settings string. The sources are built once from build-time settings, and lookups compare
 * names exactly.
 */
#include "speech/model_sources.h"

#include "speech_config.h"

namespace tarvelo::speech {

const std::vector<ModelSource>& model_sources() {
    // Built on the first call, once even with several threads, so the returned reference stays
    // good until the program ends.
    static const std::vector<ModelSource> sources = [] {
        const std::string prefix = TARVELO_WHISPER_REPO_PREFIX;
        std::vector<ModelSource> table;
        for (const auto& [size, revision] :
             {std::pair{"tiny", TARVELO_WHISPER_REVISION_TINY},
              std::pair{"base", TARVELO_WHISPER_REVISION_BASE},
              std::pair{"small", TARVELO_WHISPER_REVISION_SMALL},
              std::pair{"medium", TARVELO_WHISPER_REVISION_MEDIUM},
              std::pair{"large-v3", TARVELO_WHISPER_REVISION_LARGE_V3}}) {
            table.push_back({size, prefix + size, revision});
        }
        return table;
    }();
    return sources;
}

std::optional<ModelSource> find_model_source(std::string_view size) {
    for (const auto& source : model_sources()) {
        if (source.size == size) {
            return source;
        }
    }
    return std::nullopt;
}

std::optional<std::string> known_sum(std::string_view size, std::string_view file,
                                     std::string_view table) {
    // The closing "=" makes the whole file name count: "tiny/model.bin=" does not match an entry
    // for "tiny/model.bin.part".
    const std::string key = std::string(size) + "/" + std::string(file) + "=";
    while (!table.empty()) {
        const auto end = table.find(';');
        const auto entry = table.substr(0, end);
        if (entry.starts_with(key)) {
            return std::string(entry.substr(key.size()));
        }
        // Drops the entry just read. Without a further ";" find() gives npos, the entry was the
        // rest of the table, and an empty view ends the loop.
        table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
    }
    return std::nullopt;
}

std::optional<std::string> known_sum(std::string_view size, std::string_view file) {
    return known_sum(size, file, TARVELO_WHISPER_SUMS);
}

}  // namespace tarvelo::speech
