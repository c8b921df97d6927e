#include "core/settings.h"

#include "support/atomic_file.h"
#include "support/file_read.h"
#include "support/log.h"

namespace tarvelo::core {
namespace {

const support::Logger LOG("settings");

struct Loaded {
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
    bool unusable = false;  // something is there that holds no settings
};

// A file that cannot be read, is not valid UTF-8 JSON or holds no object gives an
// empty store; a byte-order mark before the JSON is passed over. Never throws: the
// program starts whatever the file is like.
Loaded load(const std::filesystem::path& file) {
    std::string bytes;
    try {
        bytes = support::read_whole_file(file);
    } catch (const support::FileMissing&) {
        return {};
    } catch (const std::exception& error) {
        LOG.warn(std::string(error.what()) + "; the settings start empty.");
        return {.unusable = true};
    }
    std::string_view text = bytes;
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    auto data = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!data.is_object()) {
        LOG.warn(file.string() + " holds no settings; the settings start empty.");
        return {.unusable = true};
    }
    return {.data = std::move(data)};
}

}  // namespace

Settings::Settings(std::filesystem::path file) : _file(std::move(file)) {
    Loaded loaded = load(_file);
    _data = std::move(loaded.data);
    _keep_bad_file = loaded.unusable;
}

nlohmann::ordered_json Settings::get(std::string_view key,
                                     const nlohmann::ordered_json& fallback) const {
    std::lock_guard lock(_mutex);
    const auto it = _data.find(key);
    return it == _data.end() ? fallback : *it;
}

std::string Settings::get_text(std::string_view key, const std::string& fallback) const {
    const auto value = get(key);
    return value.is_string() ? value.get<std::string>() : fallback;
}

bool Settings::get_bool(std::string_view key, bool fallback) const {
    const auto value = get(key);
    return value.is_boolean() ? value.get<bool>() : fallback;
}

bool Settings::set(std::string_view key, nlohmann::ordered_json value) {
    std::lock_guard lock(_mutex);
    _data[std::string(key)] = std::move(value);
    return save();
}

std::string Settings::serialize(const nlohmann::ordered_json& data) {
    // Text that is not UTF-8 is written with replacement characters rather than
    // losing the whole file.
    return data.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
}

// A file that held no settings is kept aside before the first save replaces it, so
// what the user had is never silently lost.
bool Settings::save() {
    try {
        if (_keep_bad_file) {
            const auto aside = support::keep_aside(_file);
            LOG.info("The unusable settings file is kept as " + aside.string());
            _keep_bad_file = false;
        }
        support::write_file_atomically(_file, serialize(_data));
        return true;
    } catch (const std::exception& error) {
        // The value stays in memory; the next save tries again.
        LOG.warn(error.what());
        return false;
    }
}

}  // namespace tarvelo::core
