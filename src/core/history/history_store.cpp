/*
 * Keeps the list of finished downloads in memory and mirrors it to a JSON file through a
 * background writer. A change edits the list, turns its newest entries into bytes on the calling
 * thread and hands them to the writer, which holds at most one waiting job. The two threads share
 * only the writer's mutex-guarded fields, not the list itself. A file that could not be fully used
 * on loading is flagged, and the flag travels with the next save so that the file is moved aside
 * first.
 */
#include "core/history/history_store.h"

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/folders.h"
#include "support/atomic_file.h"
#include "support/file_read.h"
#include "support/log.h"

namespace tarvelo::core {
namespace {

using Json = nlohmann::ordered_json;

const support::Logger LOG("history");

std::string text_field(const Json& item, const char* name) {
    const auto found = item.find(name);
    return found != item.end() && found->is_string() ? found->get<std::string>() : "";
}

// Older files store the platform as a [key, display name] pair.
std::string platform_field(const Json& item) {
    const auto found = item.find("platform");
    if (found == item.end()) {
        return "";
    }
    if (found->is_array()) {
        return !found->empty() && found->front().is_string() ? found->front().get<std::string>()
                                                             : "";
    }
    return found->is_string() ? found->get<std::string>() : "";
}

// Only a missing key gives no title; a title that is present but not text, such as null, becomes
// "".
std::optional<std::string> title_field(const Json& item) {
    if (!item.contains("title"))
        return std::nullopt;
    return text_field(item, "title");
}

HistoryEntry entry_from_json(const Json& item) {
    return {.title = title_field(item),
            .file = text_field(item, "file"),
            .format = text_field(item, "format"),
            .size = text_field(item, "size"),
            .date = text_field(item, "date"),
            .thumbnail = text_field(item, "thumbnail"),
            .url = text_field(item, "url"),
            .platform = platform_field(item)};
}

// ordered_json keeps insertion order, so the order of these lines is the order of the keys in the
// file.
Json entry_to_json(const HistoryEntry& entry) {
    Json item = Json::object();
    if (entry.title)
        item["title"] = *entry.title;
    item["file"] = entry.file;
    item["format"] = entry.format;
    item["size"] = entry.size;
    item["date"] = entry.date;
    item["thumbnail"] = entry.thumbnail;
    item["url"] = entry.url;
    item["platform"] = entry.platform;
    return item;
}

std::string now_text() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    // strftime returns the length it wrote, which becomes the string's length; the 16 characters
    // of "2024-05-01 09:30" fit easily.
    return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local));
}

// Drops the oldest entries beyond what the file keeps.
void keep_newest(std::vector<HistoryEntry>& entries) {
    // With 103 entries the first 3 go. Without the check, a shorter list would make end() minus
    // the limit point before begin().
    if (entries.size() > HISTORY_FILE_LIMIT) {
        entries.erase(entries.begin(),
                      entries.end() - static_cast<std::ptrdiff_t>(HISTORY_FILE_LIMIT));
    }
}

}  // namespace

// Writes the newest content it was given; one thread, started with the store.
struct HistoryStore::Writer {
    struct Job {
        std::filesystem::path path;
        std::string bytes;
        bool keep_bad = false;  // move the unusable old file aside first
    };

    std::mutex mutex;
    // Serves both the writer waiting for work and flush() waiting for idleness, so signals use
    // notify_all.
    std::condition_variable changed;
    std::optional<Job> pending;
    // True while a job is written without the lock. pending is already empty then, so flush()
    // needs this to know that work remains.
    bool busy = false;
    bool stopping = false;
    std::function<void()> on_failure;  // guarded by mutex
    bool failing = false;              // writer thread only
    // Must stay the last member: run() starts at once and uses the members above, which have to be
    // constructed by then.
    std::thread thread{[this] { run(); }};

    // run() takes a pending job before it heeds stopping, so the join also waits for the last
    // save.
    ~Writer() {
        {
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        thread.join();
    }

    void hand_over(Job job) {
        {
            const std::lock_guard lock(mutex);
            if (pending) {
                // The new job replaces one not yet started, since its bytes are newer. The older
                // job's request to move the bad file aside must survive: true followed by false
                // stays true.
                job.keep_bad = job.keep_bad || pending->keep_bad;
            }
            pending = std::move(job);
        }
        changed.notify_all();
    }

    void flush() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return !pending && !busy; });
    }

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return pending || stopping; });
            if (!pending) {
                return;  // stopping, with nothing left to write
            }
            Job job = std::move(*pending);
            pending.reset();
            busy = true;
            // Copied under the lock, because set_on_save_failed may replace the callback while the
            // file is being written.
            const std::function<void()> tell = on_failure;
            // The disk work runs unlocked, so hand_over() does not wait for it.
            lock.unlock();
            const bool written = write(job);
            // For the results fail, fail, success, fail, the callback runs at the first and the
            // fourth. It must not call flush(), which would wait for busy to clear on this very
            // thread, and must not throw, as that would end the program.
            if (!written && !failing && tell) {
                tell();
            }
            failing = !written;
            lock.lock();
            busy = false;
            changed.notify_all();
        }
    }

    // False when the save failed: the list in memory stays and the next save retries.
    static bool write(const Job& job) noexcept {
        try {
            if (job.keep_bad) {
                // Has to come before the write, which puts the new content under the same path.
                support::keep_aside(job.path);
            }
            support::write_file_atomically(job.path, job.bytes);
            return true;
        } catch (...) {
            return false;
        }
    }
};

HistoryStore::HistoryStore() : _writer(std::make_unique<Writer>()) {}

// Defined here because unique_ptr needs the complete Writer type to delete it.
HistoryStore::~HistoryStore() = default;

void HistoryStore::set_on_save_failed(std::function<void()> fn) {
    const std::lock_guard lock(_writer->mutex);
    _writer->on_failure = std::move(fn);
}

void HistoryStore::flush() {
    _writer->flush();
}

std::filesystem::path HistoryStore::file_path() {
    return get_data_dir() / "history.json";
}

std::vector<HistoryEntry> HistoryStore::parse(const std::string& text, bool& skipped) {
    // The false turns exceptions off: malformed text gives a discarded value, tested next.
    const Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_array()) {
        throw std::runtime_error("The history file holds no list of downloads.");
    }
    std::vector<HistoryEntry> entries;
    skipped = false;
    for (const Json& item : value) {
        if (item.is_object()) {
            entries.push_back(entry_from_json(item));
        } else {
            skipped = true;
        }
    }
    return entries;
}

// The inner try handles a file that exists but cannot be used, the outer one a failure to reach
// the file at all. Only the first sets the flag to keep the file aside.
void HistoryStore::_load_history() {
    download_history.clear();
    _keep_bad_file = false;
    try {
        const auto path = file_path();
        if (!std::filesystem::exists(path)) {
            return;
        }
        bool skipped = false;
        try {
            download_history =
                parse(support::read_whole_file(path, HISTORY_FILE_MAX_BYTES), skipped);
            keep_newest(download_history);
        } catch (const std::exception& error) {
            LOG.warn(std::string(error.what()) + "; the history starts empty.");
            // parse() may have thrown before setting skipped, so it is set here.
            skipped = true;
        }
        _keep_bad_file = skipped;
    } catch (const std::exception&) {
        // No data folder: the history starts empty, as the store promises.
    }
}

void HistoryStore::_add_to_history(const core::DownloadResult& result) {
    download_history.push_back({.title = result.title,
                                .file = result.file.string(),
                                .format = result.format,
                                .size = result.size_human,
                                .date = now_text(),
                                .thumbnail = result.thumbnail,
                                .url = result.url,
                                .platform = result.platform.value_or("")});
    // Trimmed before changed(), so on_change sees the list within its limit.
    keep_newest(download_history);
    changed();
}

void HistoryStore::remove(std::size_t idx) {
    if (idx >= download_history.size()) {
        return;
    }
    download_history.erase(download_history.begin() + static_cast<std::ptrdiff_t>(idx));
    changed();
}

void HistoryStore::clear() {
    download_history.clear();
    changed();
}

// The save is handed over before on_change runs. A missing data folder only skips the save, and
// the listener is still told.
void HistoryStore::changed() {
    _save_history();
    if (on_change) {
        on_change();
    }
}

std::string HistoryStore::serialize(const std::vector<HistoryEntry>& entries) {
    Json list = Json::array();
    for (const HistoryEntry& entry : entries) {
        list.push_back(entry_to_json(entry));
    }
    // Titles and paths are not always valid UTF-8; a bad byte must not lose the file.
    return list.dump(2, ' ', false, Json::error_handler_t::replace);
}

void HistoryStore::_save_history() {
    std::filesystem::path path;
    try {
        path = file_path();
    } catch (const std::exception&) {
        // Returns before the flag is used up, so a later save can still move the bad file aside.
        return;  // no data folder: nothing can be saved
    }
    // The list is public and may be longer than the limit: of 120 entries, those at 20 to 119 are
    // copied. With 30 entries, keep is 30 and the whole list is taken.
    const std::size_t keep = std::min(download_history.size(), HISTORY_FILE_LIMIT);
    const std::vector<HistoryEntry> newest(
        download_history.end() - static_cast<std::ptrdiff_t>(keep), download_history.end());
    // The exchange passes the flag on once and clears it, so later saves do not move aside a file
    // this store wrote itself.
    _writer->hand_over({path, serialize(newest), std::exchange(_keep_bad_file, false)});
}

}  // namespace tarvelo::core
