#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvelo::platform {

// A video node that delivers camera pictures.
struct CameraNode {
    std::filesystem::path path;  // "/dev/video0"
    std::string card;            // the driver's name for the device, "Integrated Camera"
    bool operator==(const CameraNode&) const = default;
};

// The camera listing could not look at the nodes at all.
class CameraListError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// True when a node with these VIDIOC_QUERYCAP answers captures video. Many cameras
// add a second node for metadata only: its device_caps lack video capture even though
// the device's capabilities have it.
bool is_camera_node(std::uint32_t capabilities, std::uint32_t device_caps);

// The video* nodes of `dev_dir` that are cameras, in node-number order. Nodes that are
// not video devices are skipped. Throws CameraListError when the folder cannot be read,
// or when nodes exist and none of them could be opened (no access to cameras).
std::vector<CameraNode> list_camera_nodes(const std::filesystem::path& dev_dir = "/dev");

}  // namespace tarvelo::platform
