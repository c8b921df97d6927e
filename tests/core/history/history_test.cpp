/*
 * Drives one HistoryStore through loading, adding, removing and saving, with its history.json in a
 * temporary data folder. A save need not be on disk when the call that asked for it returns, so
 * the tests read the file through saved(), which flushes first, or call flush() themselves.
 * Additions, removals and clear() request their own save, while direct changes to download_history
 * need _save_history(). Many tests then parse the file again and compare it with the list in
 * memory, since the two must agree. Input that cannot be used is copied aside when the next save
 * replaces it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <regex>

#include <nlohmann/json.hpp>

#include "core/history/history_store.h"
#include "testkit/files.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"

namespace tarvelo::core {
namespace {

class HistoryTest : public ::testing::Test {
  protected:
    // The path the store works out for itself from XDG_DATA_HOME; it has to match, or the tests
    // would read and write a file the store never touches.
    std::filesystem::path file() const { return data / "TarveloPro" / "history.json"; }
    // The file once every save made so far has reached it.
    std::string saved(const std::string& suffix = "") {
        store.flush();
        return testkit::read_file(file().string() + suffix);
    }
    void write(std::string_view bytes) {
        // No save may have happened yet, so the folder has to be made before the file can be
        // placed in it.
        std::filesystem::create_directories(file().parent_path());
        testkit::write_file(file(), bytes);
    }
    static core::DownloadResult result(const std::string& title, const std::string& url = "") {
        core::DownloadResult r;
        r.title = title;
        r.url = url;
        return r;
    }
    // The same number gives an equal entry each time, so a test can name an expected entry by its
    // index instead of keeping a copy.
    static HistoryEntry entry(int n) {
        const std::string i = std::to_string(n);
        return {"Title " + i, "/d/" + i + ".mp4",       "MP4 720p HD", "1.0 MB", "2026-01-02 03:04",
                "",           "https://vimeo.com/" + i, "vimeo"};
    }

    // The order of these three members matters. The environment needs the folder's path, and the
    // store is built last, with the variable already set. On the way out the store goes first,
    // while its folder still exists.
    testkit::TempDir data{"tarvelo-history"};
    testkit::ScopedEnv env{"XDG_DATA_HOME", data.path().string()};
    HistoryStore store;
};

TEST_F(HistoryTest, TheFileHasItsExactLayout) {
    // Assigned directly rather than through _add_to_history, which would stamp the current time
    // and make the exact text impossible to predict.
    store.download_history = {
        {"V\u00EDdeo \"uno\"", "C:\\dl\\v.mp4", "MP3 320 kbps (m\u00E1xima)", "3.1 MB",
         "2026-05-06 07:08", "", "https://youtu.be/x", "youtube"},
        {"two", "/d/2.wav", "WAV", "", "2026-05-06 07:09", "https://i/t.jpg", "u", ""},
    };
    store._save_history();
    EXPECT_EQ(saved(),
              "[\n"
              "  {\n"
              "    \"title\": \"V\u00EDdeo \\\"uno\\\"\",\n"
              "    \"file\": \"C:\\\\dl\\\\v.mp4\",\n"
              "    \"format\": \"MP3 320 kbps (m\u00E1xima)\",\n"
              "    \"size\": \"3.1 MB\",\n"
              "    \"date\": \"2026-05-06 07:08\",\n"
              "    \"thumbnail\": \"\",\n"
              "    \"url\": \"https://youtu.be/x\",\n"
              "    \"platform\": \"youtube\"\n"
              "  },\n"
              "  {\n"
              "    \"title\": \"two\",\n"
              "    \"file\": \"/d/2.wav\",\n"
              "    \"format\": \"WAV\",\n"
              "    \"size\": \"\",\n"
              "    \"date\": \"2026-05-06 07:09\",\n"
              "    \"thumbnail\": \"https://i/t.jpg\",\n"
              "    \"url\": \"u\",\n"
              "    \"platform\": \"\"\n"
              "  }\n"
              "]");
    // An empty list is written as two brackets with no line break between them.
    store.download_history.clear();
    store._save_history();
    EXPECT_EQ(saved(), "[]");
}

// A history.json of 45,000 entries once held the start for minutes: only the newest
// 100 are kept, in memory as in the file.
TEST_F(HistoryTest, ALargeFileLoadsItsNewest100AndAnAdditionDropsTheOldest) {
    std::vector<HistoryEntry> many;
    for (int i = 0; i < 45000; ++i) {
        many.push_back(entry(i));
    }
    // serialize() is called without the store, so all 45,000 entries reach the file and the limit
    // is applied by the load.
    write(HistoryStore::serialize(many));
    store._load_history();
    ASSERT_EQ(store.download_history.size(), 100u);
    // The newest entries are at the end: of the indexes 0 to 44999, the last 100 are 44900 to
    // 44999.
    EXPECT_EQ(store.download_history.front(), entry(44900));
    EXPECT_EQ(store.download_history.back(), entry(44999));

    store._add_to_history(result("New", "https://vimeo.com/new"));
    bool skipped = false;
    const auto written = HistoryStore::parse(saved(), skipped);
    ASSERT_EQ(written.size(), 100u);
    // The addition made 101 entries, so 44900 was dropped from the front and 44901 is now the
    // oldest.
    EXPECT_EQ(written.front(), entry(44901));
    EXPECT_EQ(written.back().title, "New");
    EXPECT_EQ(store.download_history, written);
}

// A file far larger than any history we write is not read at all; it is kept aside
// at the next save.
TEST_F(HistoryTest, AFileAboveTheSizeLimitIsSetAsideUnread) {
    // Valid JSON for an empty list, so its size is the one reason to refuse it. The two brackets
    // put it 2 bytes over the limit.
    write("[" + std::string(HISTORY_FILE_MAX_BYTES, ' ') + "]");
    store._load_history();
    EXPECT_TRUE(store.download_history.empty());
    store._add_to_history(result("after"));
    // The copy is made as part of the save, so the flush has to come before looking for it.
    store.flush();
    const auto copies = testkit::aside_copies(file());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(copies[0]), HISTORY_FILE_MAX_BYTES + 2);
    bool skipped = false;
    // The refused file adds nothing to the new one, which holds just the entry added afterwards.
    EXPECT_EQ(HistoryStore::parse(saved(), skipped).size(), 1u);
}

TEST_F(HistoryTest, AnAddedEntryCarriesTheResultAndTheMinute) {
    int changes = 0;
    store.on_change = [&] { ++changes; };
    core::DownloadResult a_result = result("A", "https://www.youtube.com/watch?v=a");
    a_result.file = "/d/a.mp4";
    a_result.size_human = "1.5 KB";
    a_result.format = "MP4 360p";
    a_result.thumbnail = "https://t/a.jpg";
    a_result.platform = "youtube";
    store._add_to_history(a_result);
    store._add_to_history(result("B"));
    // Read without a flush: the callback has run by the time each addition returns, whether or not
    // the file has been written.
    EXPECT_EQ(changes, 2);
    ASSERT_EQ(store.download_history.size(), 2u);
    // A reference into the list, good for as long as nothing is added or removed.
    const HistoryEntry& a = store.download_history[0];
    EXPECT_EQ(a.title, "A");
    EXPECT_EQ(a.file, "/d/a.mp4");
    EXPECT_EQ(a.format, "MP4 360p");
    EXPECT_EQ(a.url, "https://www.youtube.com/watch?v=a");
    EXPECT_EQ(a.size, "1.5 KB");
    EXPECT_EQ(a.thumbnail, "https://t/a.jpg");
    EXPECT_EQ(a.platform, "youtube");
    EXPECT_TRUE(std::regex_match(a.date, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2})"))) << a.date;
    // The second result set no platform or thumbnail, and the first one's values must not carry
    // over.
    EXPECT_EQ(store.download_history[1].platform, "");
    EXPECT_EQ(store.download_history[1].thumbnail, "");
}

TEST_F(HistoryTest, UnusableFilesLoadEmptyAndAreKeptAside) {
    struct Case {
        const char* name;
        std::string bytes;
        // How many entries can still be used from the file; one bad item does not cost the others.
        std::size_t loaded;
    };
    const Case cases[] = {
        {"broken JSON", "[{\"title\": ", 0},
        {"an object", R"({"title": "x"})", 0},
        {"not UTF-8", "[{\"title\": \"\xff\xfe\"}]", 0},
        {"items that are no objects", R"([1, "two", {"title": "kept"}, null])", 1},
    };
    // Counts across all rows, because they share one store and one folder and the copies pile up.
    std::size_t kept = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.bytes);
        store._load_history();
        EXPECT_EQ(store.download_history.size(), c.loaded);
        // saved() flushes, so this also shows that loading a bad file does not itself queue a
        // save.
        EXPECT_EQ(saved(), c.bytes);  // untouched until the next save
        store._add_to_history(result("after"));
        store.flush();
        // Each bad file gets its own aside copy: a later one never overwrites an earlier.
        const auto copies = testkit::aside_copies(file());
        ASSERT_EQ(copies.size(), ++kept);
        // Relies on aside_copies() listing the newest copy last.
        EXPECT_EQ(testkit::read_file(copies.back()), c.bytes);
        // Starts as true so that the check below proves parse() sets it to false, instead of
        // merely leaving it alone.
        bool skipped = true;
        // The usable entries plus the one just added: for the mixed list, 1 + 1 = 2.
        EXPECT_EQ(HistoryStore::parse(saved(), skipped).size(), c.loaded + 1);
        EXPECT_FALSE(skipped);
    }
}

TEST_F(HistoryTest, FieldsOfTheWrongKindReadAsEmptyAndOldPlatformPairsAsTheirKey) {
    // A platform stored as a pair gives its first item. An empty pair or a number gives an empty
    // string, as does a title that is a number.
    write(R"([{"title": 5, "platform": ["tiktok", "TikTok"], "size": null},
              {"platform": []}, {"platform": 3}, {}])");
    store._load_history();
    ASSERT_EQ(store.download_history.size(), 4u);
    EXPECT_EQ(store.download_history[0].title, "");
    EXPECT_EQ(store.download_history[0].platform, "tiktok");
    EXPECT_EQ(store.download_history[0].size, "");
    EXPECT_EQ(store.download_history[1].platform, "");
    EXPECT_EQ(store.download_history[2].platform, "");
    EXPECT_EQ(store.download_history[3], HistoryEntry{});
    // A missing title has no value at all, unlike the numeric title of the first entry, which
    // reads as an empty string.
    EXPECT_EQ(store.download_history[3].title, std::nullopt);
    EXPECT_TRUE(testkit::aside_copies(file()).empty());
}

// An entry written by hand without a title keeps none across a save, while an empty
// title stays empty: the bot tells the two apart.
TEST_F(HistoryTest, AnAbsentTitleStaysAbsentAcrossASave) {
    write(R"([{"url": "u1"}, {"title": "", "url": "u2"}])");
    store._load_history();
    ASSERT_EQ(store.download_history.size(), 2u);
    EXPECT_EQ(store.download_history[0].title, std::nullopt);
    EXPECT_EQ(store.download_history[1].title, "");
    store._add_to_history(result("third"));
    bool skipped = false;
    const auto written = HistoryStore::parse(saved(), skipped);
    EXPECT_EQ(written, store.download_history);
    // Parsed as plain JSON to look at the keys themselves: the title must be left out, not written
    // as null or as an empty string.
    const auto file_entries = nlohmann::json::parse(saved());
    EXPECT_FALSE(file_entries[0].contains("title"));
    EXPECT_EQ(file_entries[1]["title"], "");
}

TEST_F(HistoryTest, AFailedSaveKeepsTheListAndTheNextSaveWritesIt) {
    // A folder in the file's place: no rename can replace it, not even as root.
    std::filesystem::create_directories(file() / "occupied");
    store._add_to_history(result("kept in memory"));
    store.flush();
    EXPECT_EQ(store.download_history.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(file()));
    std::filesystem::remove_all(file());
    store._add_to_history(result("second"));
    bool skipped = false;
    // The entry from the failed save is still in memory, so the next good save writes both.
    EXPECT_EQ(HistoryStore::parse(saved(), skipped).size(), 2u);
}

// A save that fails (a folder in the file's place stands in for a full disk) is told
// once, not at every retry, and told again when the disk fails anew after a good save.
TEST_F(HistoryTest, AFailedSaveIsToldOnceUntilASaveWorksAgain) {
    // Atomic, so the count holds up whichever thread the store reports a failure from.
    std::atomic<int> told = 0;
    store.set_on_save_failed([&] { ++told; });
    const auto block = [&] {
        // Clears whatever is there first, since a good save leaves a plain file and no folder can
        // be made beneath that.
        std::filesystem::remove_all(file());
        std::filesystem::create_directories(file() / "occupied");
    };
    const auto unblock = [&] { std::filesystem::remove_all(file()); };
    // The expected values are running totals: the first failure is told (1), its repeat is not
    // (1), two good saves follow (1, 1), and a new failure is told again (2).
    const std::pair<std::function<void()>, int> steps[] = {
        {block, 1}, {[] {}, 1}, {unblock, 1}, {[] {}, 1}, {block, 2},
    };
    int n = 0;
    for (const auto& [change, expected] : steps) {
        SCOPED_TRACE(n);
        change();
        store._add_to_history(result("entry " + std::to_string(n++)));
        // Forces the save to be tried in this step's state, before the next step changes what
        // stands in the file's place.
        store.flush();
        EXPECT_EQ(told, expected);
    }
    unblock();
    store._add_to_history(result("last"));
    bool skipped = false;
    // Five steps plus the last entry make six, including those whose own save failed.
    EXPECT_EQ(HistoryStore::parse(saved(), skipped).size(), 6u);
}

TEST_F(HistoryTest, NoFileLoadsEmptyAndTheFirstAdditionCreatesIt) {
    store._load_history();
    EXPECT_TRUE(store.download_history.empty());
    // Loading alone leaves the disk as it was.
    EXPECT_FALSE(std::filesystem::exists(file()));
    store._add_to_history(result("first"));
    bool skipped = false;
    EXPECT_EQ(HistoryStore::parse(saved(), skipped).size(), 1u);
}

TEST_F(HistoryTest, RemoveAndClearSaveAtOnce) {
    store.download_history = {entry(0), entry(1), entry(2)};
    store.remove(0);
    // Just two entries are left by now, so this index is out of range and must change nothing.
    store.remove(7);
    bool skipped = false;
    EXPECT_EQ(HistoryStore::parse(saved(), skipped),
              (std::vector<HistoryEntry>{entry(1), entry(2)}));
    store.clear();
    EXPECT_EQ(saved(), "[]");
}

}  // namespace
}  // namespace tarvelo::core
