#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/updater/update_info.h"
#include "support/child.h"
#include "testkit/files.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"
#include "updater_fixture.h"

namespace tarvelo::core::test {

struct ZipMember {
    std::string name;
    std::string data;
    std::optional<unsigned> mode;  // none: made on DOS, no Unix mode
    std::string kind = "file";     // "dir", "symlink" (data is the target), "fifo"
};

// A ZIP made by Python's zipfile; returns its SHA-256 as hashlib computes it. The
// archive is padded by a comment to `size` bytes, or else to at least 2,048, above the
// size under which a download counts as failed.
inline std::string make_zip(const std::filesystem::path& archive,
                            const std::vector<ZipMember>& members,
                            std::optional<std::size_t> size = std::nullopt) {
    nlohmann::json spec = {{"members", nlohmann::json::array()}};
    for (const auto& member : members) {
        nlohmann::json entry = {
            {"name", member.name}, {"data", member.data}, {"kind", member.kind}};
        if (member.mode) {
            entry["mode"] = *member.mode;
        }
        spec["members"].push_back(entry);
    }
    if (size) {
        spec["size"] = *size;
    } else {
        spec["min_size"] = 2048;
    }
    const auto spec_file = archive.string() + ".json";
    testkit::write_file(spec_file, spec.dump());
    support::ChildOptions options;
    options.argv = {"python3", std::string(TARVELO_TEST_SOURCE_DIR) + "/fakes/make_zip.py",
                    archive.string(), spec_file};
    const auto result = support::run(options);
    std::filesystem::remove(spec_file);
    if (!result.exit.succeeded()) {
        throw std::runtime_error("make_zip.py failed: " + result.err);
    }
    return result.out.substr(0, 64);
}

// The files and folders below `dir`, as relative paths with '/', sorted; none when
// there is no such folder.
inline std::vector<std::string> tree_of(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    if (!std::filesystem::exists(dir)) {
        return names;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        names.push_back(entry.path().lexically_relative(dir).generic_string() +
                        (entry.is_directory() ? "/" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A private home and data folder, and where the update folder lies in it.
class UpdateFolderTest : public ::testing::Test {
  protected:
    testkit::TempDir home{"home"};
    testkit::ScopedEnv home_env{"HOME", home.path().string()};
    testkit::ScopedEnv data_env{"XDG_DATA_HOME", (home / "data").string()};
    std::filesystem::path root = home / "data" / "TarveloPro" / "update";
    std::filesystem::path staging = root / "staging";
};

// An update server too, and options that reach it.
class StagingTest : public WithUpdateServer<UpdateFolderTest> {
  protected:
    // Publishes the archive as /u.zip and returns what a feed would say of it.
    UpdateInfo publish_zip(const std::vector<ZipMember>& members,
                           std::optional<std::size_t> size = std::nullopt) {
        const std::string sum = make_zip(server.file("u.zip"), members, size);
        return {.available = true,
                .version = "2.0",
                .url = server.url("/u.zip"),
                .notes = "",
                .sha256 = sum};
    }
};

}  // namespace tarvelo::core::test
