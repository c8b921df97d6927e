#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/jobs/child_job.h"
#include "core/media/media_probe.h"
#include "gui/frame/job_reporter.h"
#include "tk/interp.h"

// The probes of a media tool's chosen file. Each choice starts a probe; only the result
// of the newest reaches the screen, so a slow probe of an earlier file never overwrites
// what the later one showed. Tk thread only.
namespace tarvelo::gui {

class FileProbe {
  public:
    using Apply = std::function<void(const std::optional<core::media::MediaInfo>& info)>;

    FileProbe(tk::Interp& interp, LifetimeWatch owner) : _interp(interp), _owner(owner) {}
    // Ends the probes still running.
    ~FileProbe();
    FileProbe(const FileProbe&) = delete;
    FileProbe& operator=(const FileProbe&) = delete;

    // Probes `file`; `apply` runs on the Tk thread with its info (nullopt when the probe
    // failed), unless another probe started meanwhile.
    void start(const std::filesystem::path& file, Apply apply);
    // Probes whose outcome has not come back yet, out-of-date ones included.
    int running() const noexcept { return _running; }

  private:
    tk::Interp& _interp;
    LifetimeWatch _owner;
    std::uint64_t _generation = 0;
    int _running = 0;
    std::vector<std::weak_ptr<core::jobs::ChildJob>> _jobs;
};

}  // namespace tarvelo::gui
