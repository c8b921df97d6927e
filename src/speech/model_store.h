#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "support/http_client.h"

namespace tarvelo::speech {

// Bytes of the model download so far and its whole size (0 while unknown).
using DownloadProgress = std::function<void(std::uint64_t bytes, std::uint64_t total)>;

struct StoreOptions {
    // One folder per size below it.
    std::filesystem::path root;
    std::string hub_url;
    support::TlsTrust trust;
    // Overrides the build's known sums ("size/file=sha256;..."), for tests.
    std::optional<std::string> known_sums;
    std::chrono::milliseconds idle_timeout{std::chrono::seconds(60)};
    std::chrono::milliseconds progress_interval{std::chrono::milliseconds(250)};
};

// $XDG_CACHE_HOME/TarveloPro/models (default ~/.cache/TarveloPro/models).
std::filesystem::path default_models_dir();

// The build's hub address, the default of StoreOptions::hub_url.
std::string default_hub_url();

// The local copies of the model sizes. A size's folder counts as present only when its
// manifest.json, written last, lists files that are all there with their sizes.
class ModelStore {
  public:
    explicit ModelStore(StoreOptions options);

    std::filesystem::path folder(std::string_view size) const;
    bool present(std::string_view size) const;

    // The folder of a present model, fetching it first when needed: every file at the
    // pinned commit over verified https, model.bin checked for its size and SHA-256
    // and renamed into place only then. A cut transfer leaves model.bin.part, which
    // the next call continues when the hub still names the same file. One download
    // per size at a time in this process: a second caller waits and finds it present.
    // on_progress runs on this thread, throttled. Throws ModelError, or Cancelled
    // (the part is kept) when `cancel` is asked.
    std::filesystem::path ensure(std::string_view size, const DownloadProgress& on_progress,
                                 std::stop_token cancel);

  private:
    StoreOptions _options;
};

}  // namespace tarvelo::speech
