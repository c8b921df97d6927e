/*
 * Turns a model folder into one LoadedModel, or throws before anything is handed out. The JSON
 * settings are read first, then the vocabulary, then the weights, which need the mel count from
 * the settings. Once the vocabulary sizes agree, that size bounds the token ids taken from
 * config.json.
 */
#include "speech/model_loader.h"

#include <nlohmann/json.hpp>

#include <fstream>

#include "speech/errors.h"
#include "speech/model_file.h"

namespace tarvelo::speech {
namespace {

nlohmann::json read_json(const std::filesystem::path& path, bool needed) {
    std::ifstream in(path);
    if (!in) {
        if (needed) {
            throw ModelError("The speech model folder has no " + path.filename().string() + ".");
        }
        // An empty object lets the caller use contains() as if the file were there, and so fall
        // back to its defaults.
        return nlohmann::json::object();
    }
    // With exceptions off, a syntax error gives a discarded value, which is no object and so fails
    // the same test as a wrong top-level type.
    auto value = nlohmann::json::parse(in, nullptr, false);
    if (!value.is_object()) {
        throw ModelError("The speech model's " + path.filename().string() + " is damaged.");
    }
    return value;
}

// A list of token ids; each must name a token of the vocabulary.
std::vector<int> id_list(const nlohmann::json& config, const char* key, int vocabulary) {
    std::vector<int> ids;
    // Tested first because [] on a const object needs the key to exist. A missing key and an empty
    // list look the same to the caller.
    if (!config.contains(key)) {
        return ids;
    }
    const auto& list = config[key];
    if (!list.is_array()) {
        throw ModelError(std::string("The speech model's config.json has a damaged ") + key + ".");
    }
    for (const auto& id : list) {
        if (!id.is_number_integer() || id.get<int>() < 0 || id.get<int>() >= vocabulary) {
            throw ModelError(std::string("The speech model's config.json has a damaged ") + key +
                             ".");
        }
        ids.push_back(id.get<int>());
    }
    return ids;
}

}  // namespace

LoadedModel load_model_folder(const std::filesystem::path& folder, Compute compute) {
    const auto config = read_json(folder / "config.json", true);
    const auto preprocessor = read_json(folder / "preprocessor_config.json", false);
    int n_mels = 80;
    if (preprocessor.contains("feature_size")) {
        if (!preprocessor["feature_size"].is_number_integer()) {
            throw ModelError("The speech model's preprocessor_config.json is damaged.");
        }
        n_mels = preprocessor["feature_size"].get<int>();
    }
    Tokenizer tokenizer(read_vocabulary(folder));
    // The lambda limits the life of the mapped file: it is destroyed as soon as the weights are
    // built, so they must not keep views into it.
    Weights weights = [&] {
        const ModelFile file(folder / "model.bin");
        return load_weights(file, n_mels, compute);
    }();
    // Must come before the id lists, since an id below this size is then valid for both the
    // tokenizer and the weights.
    if (weights.vocabulary != tokenizer.size()) {
        throw ModelError("The speech model's vocabulary does not fit its model.bin.");
    }
    const int eot = tokenizer.special().eot;
    auto suppress = id_list(config, "suppress_ids", weights.vocabulary);
    auto suppress_begin = id_list(config, "suppress_ids_begin", weights.vocabulary);
    if (suppress_begin.empty()) {
        suppress_begin = {220, eot};
    }
    auto languages = id_list(config, "lang_ids", weights.vocabulary);
    if (languages.empty()) {
        languages = tokenizer.language_tokens();
    }
    return {.weights = std::move(weights),
            .tokenizer = std::move(tokenizer),
            .suppress = std::move(suppress),
            .suppress_begin = std::move(suppress_begin),
            .language_ids = std::move(languages)};
}

}  // namespace tarvelo::speech
