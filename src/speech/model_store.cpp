/*
 * Keeps one folder per model size and fills it from the hub when it is incomplete. ensure() takes
 * the folder's lock, returns at once if present() accepts the manifest, and otherwise runs a
 * Download. That first asks about each file, which pins one commit for the later requests, then
 * checks the disk space, fetches the small files and last the model. The manifest is written only
 * after every file has been stored and checked, so it marks a finished download. An interrupted
 * model.bin stays as a part file that a later run can continue.
 */
#include "speech/model_store.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <vector>

#include "speech/errors.h"
#include "speech/model_sources.h"
#include "speech_config.h"
#include "support/atomic_file.h"
#include "support/log.h"
#include "support/sha256.h"

namespace tarvelo::speech {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const support::Logger& logger() {
    static const support::Logger log("models");
    return log;
}

constexpr const char* MANIFEST = "manifest.json";
constexpr const char* MODEL_FILE = "model.bin";
// 64 MiB, or 67108864 bytes. It bounds what fetch_small() gathers in memory.
constexpr std::uint64_t SMALL_FILE_LIMIT = 64u << 20;

// One download per size folder in this process.
std::mutex& folder_mutex(const fs::path& folder) {
    // guard protects only the map and is released on return; the caller then locks the folder's
    // own mutex. Entries are never erased, so the returned reference stays valid.
    static std::mutex guard;
    static std::map<fs::path, std::unique_ptr<std::mutex>> mutexes;
    std::lock_guard lock(guard);
    auto& slot = mutexes[folder];
    if (!slot) {
        slot = std::make_unique<std::mutex>();
    }
    return *slot;
}

// Accepts lower-case digits only. The length is tested first, so the regex sees only text of the
// expected size.
bool is_hex(const std::string& text, std::size_t length) {
    static const std::regex hex("[0-9a-f]*");
    return text.size() == length && std::regex_match(text, hex);
}

// Counts in decimal megabytes: 1500000 bytes give "1.5 MB".
std::string megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

// What the hub says about one file at the pinned commit.
struct RemoteFile {
    std::string name;
    std::uint64_t size = 0;
    std::optional<std::string> sha256;  // large files only
};

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Runs one download into an existing folder. The options and the progress callback are held by
// reference, so both must outlive the object. _commit starts empty, is set by the first successful
// describe() and stays fixed from then on.
class Download {
  public:
    Download(const StoreOptions& options, ModelSource source, fs::path folder,
             const DownloadProgress& on_progress, std::stop_token cancel)
        : _options(options),
          _source(std::move(source)),
          _folder(std::move(folder)),
          _on_progress(on_progress),
          _cancel(std::move(cancel)) {}

    void run();

  private:
    [[noreturn]] void fail(const std::string& reason) const {
        throw ModelError("Could not download the " + _source.size + " speech model: " + reason);
    }
    support::HttpRequest request(const std::string& file) const;
    std::optional<RemoteFile> describe(const std::string& file);
    void check_space(const std::vector<RemoteFile>& files) const;
    std::string fetch_small(const RemoteFile& file);
    std::string fetch_model(const RemoteFile& file);
    void check_known_sum(const std::string& file, const std::string& sum) const;
    void report(std::uint64_t bytes, std::uint64_t total, bool force);

    const StoreOptions& _options;
    ModelSource _source;
    fs::path _folder;
    const DownloadProgress& _on_progress;
    std::stop_token _cancel;
    std::string _commit;
    Clock::time_point _last_report{};
};

support::HttpRequest Download::request(const std::string& file) const {
    // Until a commit is known the configured revision is asked for, which may be a moving name
    // such as "main". Afterwards the pinned commit is used, so the files belong together.
    const std::string revision = _commit.empty() ? _source.revision : _commit;
    return {.url = _options.hub_url + "/" + _source.repo + "/resolve/" + revision + "/" + file,
            .user_agent = "TarveloPro",
            .schemes = support::Schemes::https_only,
            .trust = _options.trust,
            .connect_timeout = std::chrono::seconds(30),
            .idle_timeout = _options.idle_timeout};
}

// nullopt when the hub has no such file.
std::optional<RemoteFile> Download::describe(const std::string& file) {
    support::HttpResponse answer;
    try {
        answer = support::http_head(request(file));
    } catch (const support::HttpError& error) {
        fail(error.what());
    }
    // Comes before the general error test, because run() treats some files as optional and tries
    // another name for the vocabulary.
    if (answer.status == 404) {
        return std::nullopt;
    }
    if (answer.status >= 400) {
        fail("the hub answered " + std::to_string(answer.status) + " for " + file + ".");
    }
    const std::string commit = answer.header("x-repo-commit").value_or("");
    if (!is_hex(commit, 40)) {
        fail("the hub named no commit for " + file + ".");
    }
    // The first answer pins the commit. A configured full hash must match it; a name such as
    // "main" accepts whatever commit the hub reports. Later answers must repeat the pinned one.
    if (_commit.empty()) {
        if (is_hex(_source.revision, 40) && commit != _source.revision) {
            fail("the hub holds another revision than the one this program expects.");
        }
        _commit = commit;
    } else if (commit != _commit) {
        fail("the hub changed its revision during the download.");
    }
    RemoteFile remote{.name = file, .sha256 = std::nullopt};
    const auto size_text = answer.header("x-linked-size");
    const auto etag = answer.header("x-linked-etag");
    // Strips the weak mark and the quotes, so W/"ab12" becomes ab12, then insists on 64 hex
    // digits. When this header is present, its size header must be there too.
    if (etag) {
        std::string sum = *etag;
        if (sum.starts_with("W/")) {
            sum.erase(0, 2);
        }
        sum.erase(std::remove(sum.begin(), sum.end(), '"'), sum.end());
        if (!is_hex(sum, 64) || !size_text) {
            fail("the hub gave no checksum for " + file + ".");
        }
        remote.sha256 = sum;
    }
    // The linked size goes first; content-length serves files that come without it.
    const auto length = size_text ? size_text : answer.header("content-length");
    // stoull() would accept a sign or leading spaces and stop at trailing text, so only plain
    // digits may reach it.
    if (!length || length->empty() ||
        length->find_first_not_of("0123456789") != std::string::npos) {
        fail("the hub gave no size for " + file + ".");
    }
    remote.size = std::stoull(*length);
    return remote;
}

void Download::check_space(const std::vector<RemoteFile>& files) const {
    std::uint64_t needed = 0;
    for (const auto& file : files) {
        needed += file.size;
    }
    std::error_code error;
    const auto part_size = fs::file_size(_folder / "model.bin.part", error);
    // Bytes already in the part file need no new space: 1000 needed with 300 present leaves 700.
    // The min() keeps the unsigned subtraction from wrapping, and an unreadable or missing part
    // file counts as 0.
    needed -= error ? 0 : std::min<std::uint64_t>(part_size, needed);
    const auto space = fs::space(_folder, error);
    // When the free space cannot be found out, the download goes ahead and a full disk shows up as
    // a write error.
    if (!error && space.available < needed) {
        throw ModelError("Not enough free disk space for the " + _source.size +
                         " speech model: it needs " + megabytes(needed) + ", " +
                         megabytes(space.available) + " are free.");
    }
}

void Download::check_known_sum(const std::string& file, const std::string& sum) const {
    // A table in the options replaces the built-in one completely. A file without an entry passes,
    // as there is nothing to compare with.
    const auto known = _options.known_sums ? known_sum(_source.size, file, *_options.known_sums)
                                           : known_sum(_source.size, file);
    if (known && *known != sum) {
        fail(file + " does not match the checksum this program knows.");
    }
}

void Download::report(std::uint64_t bytes, std::uint64_t total, bool force) {
    const auto now = Clock::now();
    // force skips the interval but not the test for an empty callback. fetch_model() forces the
    // report for the last byte, so the end is shown even right after another report.
    if (!_on_progress || (!force && now - _last_report < _options.progress_interval)) {
        return;
    }
    _last_report = now;
    _on_progress(bytes, total);
}

// Returns the file's SHA-256.
std::string Download::fetch_small(const RemoteFile& file) {
    std::string body;
    try {
        support::http_get(request(file.name), [&](std::string_view block, std::uint64_t) {
            throw_if_cancelled(_cancel);
            // Tested before the block is added, so body never grows past the limit whatever size
            // the hub announced.
            if (body.size() + block.size() > SMALL_FILE_LIMIT) {
                fail(file.name + " is larger than a model's settings can be.");
            }
            body += block;
        });
    } catch (const support::HttpError& error) {
        fail(error.what());
    }
    if (body.size() != file.size) {
        fail(file.name + " arrived with the wrong size.");
    }
    const fs::path path = _folder / file.name;
    try {
        support::write_file_atomically(path, body);
    } catch (const std::runtime_error& error) {
        fail(error.what());
    }
    // Hashes the stored file rather than body, so the sum in the manifest describes what is on
    // disk.
    const std::string sum = support::sha256_file(path);
    check_known_sum(file.name, sum);
    return sum;
}

// Continues model.bin.part when it was begun for the same file, verifies it and
// renames it into place. Returns the file's SHA-256.
std::string Download::fetch_model(const RemoteFile& file) {
    const fs::path part = _folder / "model.bin.part";
    const fs::path part_info = _folder / "model.bin.part.json";
    std::uint64_t offset = 0;
    std::error_code error;
    if (fs::exists(part, error)) {
        std::ifstream in(part_info);
        const auto info = nlohmann::json::parse(in, nullptr, false);
        // The side file names the checksum the part was begun for. If the hub now offers another
        // model.bin, the old bytes cannot be continued and the offset stays 0.
        const bool same = info.is_object() && info.value("sha256", "") == *file.sha256;
        const auto size = fs::file_size(part, error);
        // A part of exactly file.size is kept too: the transfer below is then skipped and only the
        // checks run.
        if (same && !error && size <= file.size) {
            offset = size;
        }
    }
    // The side file is written before the first byte arrives, so a part left by an interruption
    // can be matched to its checksum next time.
    if (offset == 0) {
        fs::remove(part, error);
        support::write_file_atomically(part_info, nlohmann::json{{"sha256", *file.sha256}}.dump());
    }
    if (offset < file.size) {
        logger().info("fetching " + _source.size + " model.bin from byte " +
                      std::to_string(offset));
        // Appending keeps the bytes already there. With 300 of 1000 bytes present, offset is 300,
        // the file opens with "ab" and the request asks for the range from 300 on.
        FileHandle out(std::fopen(part.c_str(), offset > 0 ? "ab" : "wb"));
        if (!out) {
            fail("could not write " + part.string() + ": " + std::strerror(errno) + ".");
        }
        auto get = request(file.name);
        if (offset > 0) {
            get.range_from = offset;
        }
        std::uint64_t bytes = offset;
        get.on_response = [&](const support::HttpResponse& answer) {
            // Only status 206 means the server honoured the range. Appending a full answer would
            // put the whole file behind the old bytes, so the part is emptied and the count
            // restarts before any block is written.
            if (offset > 0 && answer.status != 206) {
                // The server sends everything again: start the part over.
                out.reset(std::fopen(part.c_str(), "wb"));
                if (!out) {
                    fail("could not write " + part.string() + ": " + std::strerror(errno) + ".");
                }
                bytes = 0;
            }
        };
        try {
            support::http_get(get, [&](std::string_view block, std::uint64_t) {
                // The part and its side file stay in place on cancelling, so the next run
                // continues from the bytes flushed here.
                if (_cancel.stop_requested()) {
                    std::fflush(out.get());
                    throw Cancelled();
                }
                // Stops an overlong answer before the extra block is written; bytes includes the
                // part kept from earlier.
                if (bytes + block.size() > file.size) {
                    fail("model.bin is larger than the hub said.");
                }
                if (std::fwrite(block.data(), 1, block.size(), out.get()) != block.size()) {
                    fail("could not write " + part.string() + ": " + std::strerror(errno) + ".");
                }
                bytes += block.size();
                report(bytes, file.size, bytes == file.size);
            });
        } catch (const support::HttpError& failure) {
            // As with cancelling, what arrived before the connection failed is kept for a later
            // run.
            std::fflush(out.get());
            fail(failure.what());
        }
        // Bytes still in the stdio buffer would be missing from the size and the hash taken below.
        // Flushing here also brings out write errors that fwrite() has not shown yet.
        if (std::fflush(out.get()) != 0 || std::ferror(out.get())) {
            fail("could not write " + part.string() + ": " + std::strerror(errno) + ".");
        }
    }
    const auto size = fs::file_size(part, error);
    if (error || size != file.size) {
        fs::remove(part, error);
        fail("model.bin arrived with the wrong size.");
    }
    const std::string sum = support::sha256_file(part);
    if (sum != *file.sha256) {
        // The part has to go: it has the full size and a matching side file, so the next run would
        // skip the transfer and fail here again.
        fs::remove(part, error);
        fail("model.bin does not match the checksum the hub published.");
    }
    check_known_sum(file.name, sum);
    // The rename stays within one folder, so model.bin appears under its final name only when
    // complete and checked. The side file goes afterwards, and failing to remove it does no harm.
    fs::rename(part, _folder / MODEL_FILE);
    fs::remove(part_info, error);
    return sum;
}

void Download::run() {
    std::vector<RemoteFile> files;
    const auto need = [&](const std::string& name) {
        auto file = describe(name);
        if (!file) {
            fail("the hub has no " + name + ".");
        }
        files.push_back(*file);
    };
    // This first request also pins the commit for the ones that follow.
    need("config.json");
    if (auto vocabulary = describe("vocabulary.txt")) {
        files.push_back(*vocabulary);
    } else {
        need("vocabulary.json");
    }
    if (auto preprocessor = describe("preprocessor_config.json")) {
        files.push_back(*preprocessor);
    }
    // Asked for last, so files.back() below is the model and the small files are fetched before
    // the long transfer. fetch_model() reads the checksum without testing it, which is why a
    // missing one ends the run here.
    need(MODEL_FILE);
    if (!files.back().sha256) {
        fail("the hub gave no checksum for model.bin.");
    }
    // Comes after all the describe() calls, which supply the sizes, and before anything is
    // written.
    check_space(files);
    nlohmann::ordered_json listed = nlohmann::ordered_json::array();
    for (const auto& file : files) {
        const std::string sum = file.name == MODEL_FILE ? fetch_model(file) : fetch_small(file);
        listed.push_back({{"name", file.name}, {"bytes", file.size}, {"sha256", sum}});
    }
    const nlohmann::ordered_json manifest{
        {"size", _source.size}, {"repo", _source.repo}, {"commit", _commit}, {"files", listed}};
    // Must stay the last write: present() takes the manifest as proof that the listed files were
    // completed.
    support::write_file_atomically(_folder / MANIFEST, manifest.dump(2));
    logger().info("the " + _source.size + " model is ready at commit " + _commit);
}

}  // namespace

fs::path default_models_dir() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    fs::path base;
    // An unset, empty or relative value is passed over. With HOME=/home/me the result is then
    // /home/me/.cache/TarveloPro/models.
    if (cache != nullptr && fs::path(cache).is_absolute()) {
        base = cache;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home != nullptr ? home : "/") / ".cache";
    }
    return base / "TarveloPro" / "models";
}

std::string default_hub_url() {
    return TARVELO_WHISPER_HUB;
}

ModelStore::ModelStore(StoreOptions options) : _options(std::move(options)) {
    if (_options.hub_url.empty()) {
        _options.hub_url = default_hub_url();
    }
    if (_options.root.empty()) {
        _options.root = default_models_dir();
    }
}

fs::path ModelStore::folder(std::string_view size) const {
    return _options.root / std::string(size);
}

// Compares sizes only and hashes nothing, so it is cheap enough to run on each ensure(), but a
// changed file of the same length still counts as present. A missing or broken manifest gives
// false, which leads to a new download.
bool ModelStore::present(std::string_view size) const {
    const fs::path dir = folder(size);
    std::ifstream in(dir / MANIFEST);
    const auto manifest = nlohmann::json::parse(in, nullptr, false);
    if (!manifest.is_object() || !manifest.contains("files") || !manifest["files"].is_array()) {
        return false;
    }
    bool has_model = false;
    for (const auto& file : manifest["files"]) {
        if (!file.is_object() || !file.contains("name") || !file["name"].is_string() ||
            !file.contains("bytes") || !file["bytes"].is_number_unsigned()) {
            return false;
        }
        const std::string name = file["name"];
        // Entries must be plain names directly in the model's folder, so a path is refused before
        // it is joined to dir.
        if (name.find('/') != std::string::npos) {
            return false;
        }
        std::error_code error;
        // file_size() sets error while the left side is evaluated, so error has to be tested
        // second.
        if (fs::file_size(dir / name, error) != file["bytes"].get<std::uint64_t>() || error) {
            return false;
        }
        has_model = has_model || name == MODEL_FILE;
    }
    // A manifest that lists no model.bin, or nothing at all, does not count as a model.
    return has_model;
}

fs::path ModelStore::ensure(std::string_view size, const DownloadProgress& on_progress,
                            std::stop_token cancel) {
    // Looked up before the size is used as a folder name, so only names from the table create
    // folders.
    const auto source = find_model_source(size);
    if (!source) {
        throw ModelError("There is no speech model named \"" + std::string(size) + "\".");
    }
    const fs::path dir = folder(size);
    std::lock_guard lock(folder_mutex(dir));
    // Tested under the lock: a second caller waits for the first download and then finds the
    // folder complete instead of fetching it again.
    if (present(size)) {
        return dir;
    }
    try {
        fs::create_directories(dir);
    } catch (const fs::filesystem_error& error) {
        throw ModelError("Could not create the model folder " + dir.string() + ": " +
                         error.code().message() + ".");
    }
    try {
        // Gets a copy of the source, so the error message below can still use source->size.
        Download(_options, *source, dir, on_progress, std::move(cancel)).run();
    } catch (const ModelError&) {
        // These two pass unchanged, so the caller can tell a cancelled download from a failed one;
        // they must stand before the general handler, which would turn both into a storage error.
        throw;
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& error) {
        // Disk trouble while storing: the files so far stay, the manifest is not written.
        throw ModelError("Could not store the " + source->size + " speech model: " + error.what());
    }
    return dir;
}

}  // namespace tarvelo::speech
