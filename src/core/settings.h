#pragma once

#include <filesystem>
#include <mutex>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarvelo::core {

// The one persistent key-value store, kept in settings.json. Keys keep the file's
// order; a new key goes last. Safe to use from any thread.
class Settings {
  public:
    // Loads `file`; a missing or unusable file gives an empty store. An unusable one is
    // kept aside (as "settings.json.bad-<time>") before the first save replaces it.
    explicit Settings(std::filesystem::path file);
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // The stored value whenever the key is present (null, "" and false included),
    // else `fallback`. Never touches the file.
    nlohmann::ordered_json get(std::string_view key,
                               const nlohmann::ordered_json& fallback = nullptr) const;

    // Stores the value in place and rewrites the file at once. Returns false when the
    // file could not be written: the value then stays in the store for the rest of the run.
    bool set(std::string_view key, nlohmann::ordered_json value);

    // Texts and booleans read with their defaults; a value of another kind gives
    // the default.
    std::string get_text(std::string_view key, const std::string& fallback) const;
    bool get_bool(std::string_view key, bool fallback) const;

    const std::filesystem::path& file() const { return _file; }

    // The exact bytes written for a store holding `data`.
    static std::string serialize(const nlohmann::ordered_json& data);

  private:
    bool save();

    std::filesystem::path _file;
    nlohmann::ordered_json _data;
    bool _keep_bad_file = false;
    mutable std::mutex _mutex;
};

}  // namespace tarvelo::core
