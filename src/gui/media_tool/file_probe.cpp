/*
 * Runs probes side by side and lets only the latest one's result through. A new start does not
 * cancel the earlier probes; their results are counted off and discarded.
 */
#include "gui/media_tool/file_probe.h"

#include <algorithm>

namespace tarvelo::gui {

FileProbe::~FileProbe() {
    // The jobs are held weakly, so those already gone are passed over.
    for (const auto& weak : _jobs) {
        if (const auto job = weak.lock()) {
            job->control().cancel();
        }
    }
}

void FileProbe::start(const std::filesystem::path& file, Apply apply) {
    const std::uint64_t generation = ++_generation;
    ++_running;
    // The count comes back for every probe; the info only for the newest.
    const JobReporter reporter(_interp, _owner, nullptr);
    auto job =
        core::media::start_probe(file, [this, reporter, generation, apply = std::move(apply)](
                                           const std::optional<core::media::MediaInfo>& info) {
            reporter.post([this, generation, apply, info] {
                // After two starts, the first probe's answer carries 1 while `_generation` is 2:
                // the count drops, but `apply` is not called.
                --_running;
                if (generation == _generation) {
                    apply(info);
                }
            });
        });
    // Clearing expired entries at each start keeps the list from growing with every file chosen.
    std::erase_if(_jobs, [](const auto& weak) { return weak.expired(); });
    _jobs.push_back(job);
}

}  // namespace tarvelo::gui
