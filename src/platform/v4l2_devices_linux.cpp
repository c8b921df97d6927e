/*
 * Finds the camera nodes in a device folder. list_camera_nodes picks entries by name with
 * node_number, sorts them, then opens each and asks the driver what it can do, leaving the verdict
 * to is_camera_node. Single nodes that fail are passed over; only a scan in which no node opens is
 * an error.
 */
#include "platform/v4l2_devices.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "support/unique_fd.h"

namespace tarvelo::platform {

namespace fs = std::filesystem;

namespace {

// The number after "video", or -1 for any other name.
long node_number(const std::string& name) {
    constexpr std::string_view prefix = "video";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
        return -1;
    }
    const std::string digits = name.substr(prefix.size());
    // The limit of six digits keeps std::stol from throwing on a huge number. "video12" gives 12,
    // "video1a" gives -1.
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        digits.size() > 6) {
        return -1;
    }
    return std::stol(digits);
}

}  // namespace

bool is_camera_node(std::uint32_t capabilities, std::uint32_t device_caps) {
    // device_caps is filled in only when this flag is set; otherwise the device-wide capabilities
    // have to do.
    const std::uint32_t caps =
        (capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? device_caps : capabilities;
    return (caps & V4L2_CAP_VIDEO_CAPTURE) != 0;
}

std::vector<CameraNode> list_camera_nodes(const fs::path& dev_dir) {
    std::error_code error;
    fs::directory_iterator entries(dev_dir, error);
    if (error) {
        throw CameraListError("Cannot read " + dev_dir.string() + ": " + error.message());
    }
    std::vector<std::pair<long, fs::path>> nodes;
    for (const auto& entry : entries) {
        const long number = node_number(entry.path().filename().string());
        if (number >= 0) {
            nodes.emplace_back(number, entry.path());
        }
    }
    // Pairs compare by number first, so video2 comes before video10.
    std::sort(nodes.begin(), nodes.end());

    std::vector<CameraNode> cameras;
    int opened = 0;
    std::string last_failure;
    for (const auto& [number, path] : nodes) {
        // Non-blocking: a camera busy elsewhere must not hold up the scan.
        support::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!fd) {
            last_failure = path.string() + ": " + std::strerror(errno);
            continue;
        }
        // Counted before the query: a node that opens but is no camera still proves access, and
        // the result is then an empty list, not an exception.
        ++opened;
        v4l2_capability capability{};
        if (::ioctl(fd.get(), VIDIOC_QUERYCAP, &capability) != 0 ||
            !is_camera_node(capability.capabilities, capability.device_caps)) {
            continue;
        }
        const auto* card = reinterpret_cast<const char*>(capability.card);
        // The bounded length guards against a name that fills the whole array without a closing
        // zero.
        cameras.push_back({path, std::string(card, strnlen(card, sizeof capability.card))});
    }
    if (!nodes.empty() && opened == 0) {
        throw CameraListError("No video device could be opened (" + last_failure + ")");
    }
    return cameras;
}

}  // namespace tarvelo::platform
