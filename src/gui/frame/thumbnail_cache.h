#pragma once

#include <opencv2/core.hpp>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/history/history_store.h"
#include "tk/post.h"

namespace tarvelo::gui {

// The library's thumbnails as files in thumb_cache in the data folder, one per address,
// named by the MD5 of the address. Missing ones are fetched on worker threads: at most
// `max_fetches` at once, one fetch per address however many rows ask for it, and only a
// picture we show ever takes the cache name (a failed or non-image download leaves no
// file, so the next drawing of the list tries again). Each picture is shrunk for the
// library's box once, on a worker, and kept in memory shrunk: the Tk thread never decodes
// one. Tk thread only, except `fetch`.
class ThumbnailCache {
  public:
    // Receives the picture shrunk for the box (see load_thumbnail), or an empty Mat when
    // there is none. Runs on the Tk thread.
    using OnReady = std::function<void(const cv::Mat& picture)>;
    // Downloads `url` into `target` whole or throws; runs on a worker thread.
    using Fetch = std::function<void(const std::string& url, const std::filesystem::path& target)>;

    static constexpr std::size_t MAX_FETCHES = 3;

    // Without `fetch`, thumbnails come through core::download_file (plain http allowed).
    explicit ThumbnailCache(tk::Poster poster, Fetch fetch = {},
                            std::size_t max_fetches = MAX_FETCHES);
    // Fetches still running finish on their own; their answers are then dropped.
    ~ThumbnailCache();
    ThumbnailCache(const ThumbnailCache&) = delete;
    ThumbnailCache& operator=(const ThumbnailCache&) = delete;

    // thumb_cache in the data folder, made when missing; throws when it cannot be.
    static std::filesystem::path _lib_thumb_cache_dir();
    // Lower-case hex MD5 of the address's bytes, then ".img".
    static std::string cache_file_name(std::string_view url);

    // Calls on_ready once: before returning when the entry has no thumbnail address or its
    // picture was shrunk before, else from a post once a worker has fetched it (when it is
    // not cached) and shrunk it. Throws when the cache folder cannot be made.
    void _lib_get_thumbnail(const core::HistoryEntry& entry, OnReady on_ready);

    // Shared with the fetch workers, which may outlive the cache.
    struct State;

  private:
    std::shared_ptr<State> _state;
};

}  // namespace tarvelo::gui
