#include "core/settings.h"

#include "support/atomic_file.h"
#include "support/file_read.h"
#include "support/log.h"

namespace tarvelo::core {
namespace {

// A file that cannot be read, starts with a byte-order mark, is not valid UTF-8 JSON,
// or holds no object gives an empty store. Never throws: the program starts whatever
// the file is like.
nlohmann::ordered_json load(const std::filesystem::path& file) {
    std::string bytes;
    try {
        bytes = support::read_whole_file(file);
    } catch (const support::FileMissing&) {
        return nlohmann::ordered_json::object();
    } catch (const std::exception& error) {
        support::Logger("settings").warn(std::string(error.what()) + "; the settings start empty.");
        return nlohmann::ordered_json::object();
    }
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
        return nlohmann::ordered_json::object();
    }
    auto data = nlohmann::ordered_json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    return data.is_object() ? data : nlohmann::ordered_json::object();
}

}  // namespace

Settings::Settings(std::filesystem::path file) : _file(std::move(file)), _data(load(_file)) {}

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

bool Settings::save() const {
    try {
        support::write_file_atomically(_file, serialize(_data));
        return true;
    } catch (const std::exception&) {
        // The value stays in memory; the next save tries again.
        return false;
    }
}

}  // namespace tarvelo::core
