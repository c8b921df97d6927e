#include "gui/frame/thumbnail_cache.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/fetch/download_file.h"
#include "core/folders.h"
#include "gui/frame/image_header.h"
#include "gui/frame/thumbnail_picture.h"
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
    // The shrunk picture of every address whose cache file was read (empty for a file
    // that holds none), so it is decoded once.
    std::map<std::string, cv::Mat> shrunk;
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

// The address's picture, shrunk: from its cache file, fetched first when there is none.
// The download lands beside the cache file and takes its name only once it is known to
// hold a picture we show, so a reader never meets a partial or foreign file under that
// name. Nullopt when nothing was cached (a failed fetch, or no picture in it), so the next
// request tries again.
std::optional<cv::Mat> cached_picture(const ThumbnailCache::Fetch& fetch, const std::string& url,
                                      const fs::path& path) {
    std::error_code ignored;
    if (fs::exists(path, ignored)) {
        return load_thumbnail(path);
    }
    const fs::path part = path.string() + ".part";
    try {
        fetch(url, part);
    } catch (...) {
        fs::remove(part, ignored);
        return std::nullopt;
    }
    cv::Mat picture = load_thumbnail(part);
    std::error_code error;
    if (!picture.empty()) {
        fs::rename(part, path, error);
    }
    if (picture.empty() || error) {
        fs::remove(part, ignored);
        return std::nullopt;
    }
    return picture;
}

void answer(const std::shared_ptr<State>& state, std::vector<OnReady> callers,
            const cv::Mat& picture) {
    for (auto& on_ready : callers) {
        state->poster.post([state, on_ready = std::move(on_ready), picture] {
            if (!state->closed) {
                on_ready(picture);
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
        std::optional<cv::Mat> picture;
        try {
            picture = cached_picture(state->fetch, job.url, job.path);
        } catch (...) {
            // Out of memory or such: no picture this time, and the worker goes on.
        }
        std::vector<OnReady> callers;
        {
            std::lock_guard lock(state->mutex);
            callers = std::move(state->waiting[job.url]);
            state->waiting.erase(job.url);
            if (picture) {
                state->shrunk[job.url] = *picture;
            }
        }
        try {
            answer(state, std::move(callers), picture.value_or(cv::Mat()));
        } catch (...) {
            // A post that cannot be made leaves its rows in their colour.
        }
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
        on_ready(cv::Mat());
        return;
    }
    const fs::path path = _lib_thumb_cache_dir() / cache_file_name(url);
    std::optional<cv::Mat> shrunk;
    bool start_worker = false;
    {
        std::lock_guard lock(_state->mutex);
        if (auto known = _state->shrunk.find(url); known != _state->shrunk.end()) {
            shrunk = known->second;
        } else if (auto waiting = _state->waiting.find(url); waiting != _state->waiting.end()) {
            waiting->second.push_back(std::move(on_ready));
            return;
        } else {
            _state->waiting[url].push_back(std::move(on_ready));
            _state->queue.push_back({url, path});
            start_worker = _state->running < _state->max_fetches;
            if (start_worker) {
                ++_state->running;
            }
        }
    }
    if (shrunk) {
        on_ready(*shrunk);
    } else if (start_worker) {
        std::thread(work, _state).detach();
    }
}

}  // namespace tarvelo::gui
