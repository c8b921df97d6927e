#include "gui/frame/thumbnail_cache.h"

#include <openssl/evp.h>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/fetch/download_file.h"
#include "core/folders.h"
#include "gui/frame/image_header.h"
#include "support/file_read.h"
#include "support/hex.h"

namespace tarvelo::gui {
namespace fs = std::filesystem;

struct ThumbnailCache::State {
    tk::Poster poster;
    Fetch fetch;
    std::size_t max_fetches = MAX_FETCHES;
    std::atomic<bool> closed{false};

    struct Job {
        std::string url;
        fs::path path;
    };
    std::mutex mutex;
    std::deque<Job> queue;
    // Every address queued or being fetched, with the callers waiting for it.
    std::map<std::string, std::vector<OnReady>> waiting;
    std::size_t running = 0;
};

namespace {

using State = ThumbnailCache::State;
using OnReady = ThumbnailCache::OnReady;

std::string md5_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) {
        throw std::runtime_error("The thumbnail's cache name could not be computed.");
    }
    return support::lower_hex(std::span(digest, length));
}

// A picture file is outside input: too large a file or a declared size past any
// thumbnail's is refused before it is decoded, and nothing a decoder throws
// (std::bad_alloc included) leaves the worker.
bool holds_image(const fs::path& path) noexcept {
    try {
        const std::string bytes = support::read_whole_file(path, MAX_THUMBNAIL_BYTES);
        if (!thumbnail_size_allowed(bytes)) {
            return false;
        }
        const std::vector<unsigned char> data(bytes.begin(), bytes.end());
        return !cv::imdecode(data, cv::IMREAD_UNCHANGED).empty();
    } catch (...) {
        return false;
    }
}

// The download lands beside the cache file and takes its name only once it is known to be
// a whole image, so a reader never meets a partial or foreign file under that name.
bool fetch_into_cache(const ThumbnailCache::Fetch& fetch, const std::string& url,
                      const fs::path& path) {
    const fs::path part = path.string() + ".part";
    std::error_code ignored;
    try {
        fetch(url, part);
    } catch (...) {
        fs::remove(part, ignored);
        return false;
    }
    if (!holds_image(part)) {
        fs::remove(part, ignored);
        return false;
    }
    std::error_code error;
    fs::rename(part, path, error);
    if (error) {
        fs::remove(part, ignored);
        return false;
    }
    return true;
}

void answer(const std::shared_ptr<State>& state, std::vector<OnReady> callers,
            std::optional<fs::path> result) {
    for (auto& on_ready : callers) {
        state->poster.post([state, on_ready = std::move(on_ready), result] {
            if (!state->closed) {
                on_ready(result);
            }
        });
    }
}

void work(std::shared_ptr<State> state) {
    for (;;) {
        State::Job job;
        {
            std::lock_guard lock(state->mutex);
            if (state->queue.empty()) {
                --state->running;
                return;
            }
            job = std::move(state->queue.front());
            state->queue.pop_front();
        }
        const bool cached = fetch_into_cache(state->fetch, job.url, job.path);
        std::vector<OnReady> callers;
        {
            std::lock_guard lock(state->mutex);
            callers = std::move(state->waiting[job.url]);
            state->waiting.erase(job.url);
        }
        answer(state, std::move(callers), cached ? std::optional(job.path) : std::nullopt);
    }
}

ThumbnailCache::Fetch default_fetch() {
    return [](const std::string& url, const fs::path& target) {
        core::DownloadOptions options;
        options.allow_http = true;
        options.max_bytes = MAX_THUMBNAIL_BYTES;
        core::download_file(url, target, {}, "Downloading...", options);
    };
}

}  // namespace

ThumbnailCache::ThumbnailCache(tk::Poster poster, Fetch fetch, std::size_t max_fetches)
    : _state(std::make_shared<State>()) {
    _state->poster = std::move(poster);
    _state->fetch = fetch ? std::move(fetch) : default_fetch();
    _state->max_fetches = std::max<std::size_t>(1, max_fetches);
}

ThumbnailCache::~ThumbnailCache() {
    _state->closed = true;
}

fs::path ThumbnailCache::_lib_thumb_cache_dir() {
    const fs::path dir = core::get_data_dir() / "thumb_cache";
    fs::create_directories(dir);
    return dir;
}

std::string ThumbnailCache::cache_file_name(std::string_view url) {
    return md5_hex(url) + ".img";
}

void ThumbnailCache::_lib_get_thumbnail(const core::HistoryEntry& entry, OnReady on_ready) {
    const std::string& url = entry.thumbnail;
    if (url.empty()) {
        on_ready(std::nullopt);
        return;
    }
    const fs::path path = _lib_thumb_cache_dir() / cache_file_name(url);
    bool cached = false;
    bool start_worker = false;
    {
        std::lock_guard lock(_state->mutex);
        auto waiting = _state->waiting.find(url);
        if (waiting != _state->waiting.end()) {
            waiting->second.push_back(std::move(on_ready));
            return;
        }
        // Checked under the lock: a fetch of this address may have just put the file there.
        cached = fs::exists(path);
        if (!cached) {
            _state->waiting[url].push_back(std::move(on_ready));
            _state->queue.push_back({url, path});
            start_worker = _state->running < _state->max_fetches;
            if (start_worker) {
                ++_state->running;
            }
        }
    }
    if (cached) {
        on_ready(path);
    } else if (start_worker) {
        std::thread(work, _state).detach();
    }
}

}  // namespace tarvelo::gui
