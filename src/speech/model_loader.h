#pragma once

#include <filesystem>
#include <vector>

#include "speech/tokenizer.h"
#include "speech/weights.h"

namespace tarvelo::speech {

// Everything a transcription needs from a model folder.
struct LoadedModel {
    Weights weights;
    Tokenizer tokenizer;
    std::vector<int> suppress;        // config.json suppress_ids
    std::vector<int> suppress_begin;  // suppress_ids_begin, else [220, eot]
    std::vector<int> language_ids;    // lang_ids, else every language token
};

// Reads model.bin, config.json, the vocabulary and preprocessor_config.json (80 mel
// bands without it). Throws ModelError.
LoadedModel load_model_folder(const std::filesystem::path& folder, Compute compute);

}  // namespace tarvelo::speech
