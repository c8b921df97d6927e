#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/downloader/records.h"

namespace tarvelo::core {

// One finished download as the library lists it and history.json keeps it. A field the
// file lacks, or holds as something other than text, reads as "", but for the title:
// one the file lacks stays absent (an entry written by hand), and is written back so.
struct HistoryEntry {
    std::optional<std::string> title;
    std::string file;
    std::string format;
    std::string size;
    std::string date;  // local time, "%Y-%m-%d %H:%M"
    std::string thumbnail;
    std::string url;
    std::string platform;  // a platform key, or "" for none

    bool operator==(const HistoryEntry&) const = default;
};

// How many entries history.json and the list in memory keep: the newest ones.
inline constexpr std::size_t HISTORY_FILE_LIMIT = 100;
// A history.json above this size was not written by us (100 entries are far smaller):
// it is set aside unread, so reading it cannot hold up the start.
inline constexpr std::uintmax_t HISTORY_FILE_MAX_BYTES = 16 * 1024 * 1024;

// The window's list of finished downloads, oldest first, and its file history.json in the
// data folder. Both keep the newest 100. Tk thread only.
class HistoryStore {
  public:
    HistoryStore();
    // Waits for the last save to reach the disk.
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Reads the newest 100 entries of history.json into download_history. A missing file
    // gives an empty list; so does one that cannot be read, is too large, is no JSON or
    // no array, and such a file is kept as
    // "history.json.bad-<time>" before the next save overwrites it. Items that are not objects are
    // skipped, and their file is kept aside the same way.
    void _load_history();

    // Appends the result as a new entry dated now (the oldest goes beyond 100), saves,
    // and tells on_change.
    void _add_to_history(const core::DownloadResult& result);

    // Rewrites history.json whole, atomically, with the newest 100 entries. The disk work
    // runs on a writer thread, so the Tk thread never waits for it; saves that follow one
    // another faster than the disk are merged into the last. After a failure (folder not
    // writable, disk full) the list in memory stays as it is, the next change tries
    // again, and the save-failure callback is told.
    void _save_history();
    // `fn` runs on the writer thread when a save fails and the one before it did not, so
    // a user hears once of a disk that stays full, and again after it worked meanwhile.
    // Set it before the first save.
    void set_on_save_failed(std::function<void()> fn);
    // Returns once every save made so far is on the disk (or has failed).
    void flush();

    // Removes the entry at `idx` (out of range: nothing), saves, tells on_change.
    void remove(std::size_t idx);
    // Empties the list, saves, tells on_change.
    void clear();

    // The exact bytes of history.json for `entries` (all of them, no limit applied).
    static std::string serialize(const std::vector<HistoryEntry>& entries);
    // Reads the file's text; throws std::runtime_error when it is no JSON array, and
    // reports through `skipped` whether items that are not objects were left out.
    static std::vector<HistoryEntry> parse(const std::string& text, bool& skipped);

    static std::filesystem::path file_path();

    std::vector<HistoryEntry> download_history;
    // Runs after every change of download_history (the library redraws its list).
    std::function<void()> on_change;

  private:
    struct Writer;
    void changed();

    std::unique_ptr<Writer> _writer;
    // The file on disk could not be used; it is moved aside before it is overwritten.
    bool _keep_bad_file = false;
};

}  // namespace tarvelo::core
